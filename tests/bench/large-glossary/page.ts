// Runs inside the application's main page. Each sample changes the glossary on the Glossary tab
// as a person does (a term added through its form) and then translates on the Translate tab (its
// input, its Translate button) until the run has ended, topic suggestions included; the store
// holds 50,000 terms or none, and a topic dictionary of 60,000 terms is chosen or not.
import { saveTopicPack } from "../../../web/glossary/pack-store";
import { wordMaker } from "../glossary/page";
import { clearGlossary, listGlossary, putGlossaryEntries } from "../../../web/stores/index";

const $ = <T extends HTMLElement>(id: string) => document.getElementById(id) as T;

/** Resolves once `ready()` holds, looking every few milliseconds. */
function until(ready: () => boolean): Promise<void> {
  return new Promise((resolve) => {
    const check = () => (ready() ? resolve() : setTimeout(check, 2));
    check();
  });
}

/** Puts `count` terms in the store (half of them for English → German), untimed. */
export async function writeTerms(count: number): Promise<void> {
  await clearGlossary();
  const word = wordMaker();
  const unique = new Set<string>();
  while (unique.size < count) unique.add(unique.size % 3 ? word() : `${word()} ${word()}`);
  const pair = "eng_Latn>deu_Latn";
  const entries = [...unique].map((term, i) => ({
    term,
    translation: word(),
    ...(i % 2 ? { pair } : {}),
  }));
  for (let at = 0; at < entries.length; at += 5000) {
    await putGlossaryEntries(entries.slice(at, at + 5000));
  }
}

/** Keeps a Sports dictionary of these terms for English → German and chooses it, or "general". */
export async function choosePack(terms: readonly string[]): Promise<void> {
  if (terms.length > 0) {
    const word = wordMaker();
    const entries = terms.map((term) => ({ term, translation: word(), sub: "Sports" }));
    await saveTopicPack(
      {
        format: 1,
        topic: "sports",
        pair: "eng_Latn>deu_Latn",
        source: "wikidata",
        snapshot: "2026-01-01",
        entries,
      },
      "eng_Latn",
      "deu_Latn",
    );
  }
  const select = $<HTMLSelectElement>("topic");
  select.value = terms.length > 0 ? "sports" : "general";
  select.dispatchEvent(new Event("change"));
}

let added = 0;

/** Adds a term on the Glossary tab and waits until the tab has listed it. */
async function changeOnGlossaryTab(): Promise<void> {
  $("tab-glossary").click();
  await until(() => document.getElementById("gls-form") !== null);
  const term = `added term ${++added}`;
  // The terms the tab counts: those it lists and those it has not listed yet.
  const counted = () => {
    const more = $("gls-more");
    const rest = more.hidden
      ? "0"
      : (/\(([\d,.\s]+) not listed/.exec(more.textContent ?? "")?.[1] ?? "0");
    return $("gls-list").childElementCount + Number(rest.replace(/\D/g, ""));
  };
  const before = (await listGlossary()).length;
  $<HTMLInputElement>("gls-term").value = term;
  $<HTMLInputElement>("gls-translation").value = "hinzugefügt";
  $<HTMLFormElement>("gls-form").requestSubmit();
  // The list is drawn again with one term more.
  await until(() => counted() === before + 1);
  $("tab-translate").click();
}

/** One Translate run on the tab right after a change to the glossary, and the change. */
export async function firstRunAfterChange(
  text: string,
): Promise<{ changeMs: number; runMs: number }> {
  const changeStart = performance.now();
  await changeOnGlossaryTab();
  const changeMs = performance.now() - changeStart;
  const input = $<HTMLTextAreaElement>("input");
  const button = $<HTMLButtonElement>("translate");
  input.value = text;
  input.dispatchEvent(new Event("input", { bubbles: true }));
  const start = performance.now();
  button.click();
  // The button is off while the run goes on, topic suggestions included.
  await until(() => !button.disabled);
  return { changeMs, runMs: performance.now() - start };
}
