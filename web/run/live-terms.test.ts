// @vitest-environment happy-dom
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { GlossaryEntry, SentenceResult } from "../pipeline/index";
import { openLiveTerms, type LiveTermsOptions } from "./live-terms";

const runGlossary: GlossaryEntry[] = [
  { term: "Cloudmere", translation: "Wolkenmeer", pair: "eng_Latn>deu_Latn", updatedAt: 1 },
];

function row(index: number, text: string): SentenceResult {
  return { index, source: `source ${index}`, text, engine: "pl1", fromCache: false, warnings: [] };
}

let panelEl: HTMLElement;
beforeEach(() => {
  document.body.replaceChildren();
  panelEl = document.createElement("section");
  document.body.append(panelEl);
});

function open(options: Partial<LiveTermsOptions> = {}) {
  const panel = openLiveTerms(runGlossary, { panel: panelEl, total: 4, now: () => 42, ...options });
  const sentence = (index: number, text = `sentence ${index}`) => {
    const span = panel.renderDone(index, text);
    document.body.append(span);
    return span;
  };
  const q = <T extends Element = HTMLElement>(sel: string) => panelEl.querySelector<T>(sel)!;
  const byText = (label: string) =>
    [...panelEl.querySelectorAll("button")].find((b) => b.textContent === label) as
      HTMLButtonElement | undefined;
  const inputs = () => [...panelEl.querySelectorAll("input")] as HTMLInputElement[];
  const type = (term: string, wording: string) => {
    const [a, b] = inputs();
    a!.value = term;
    a!.dispatchEvent(new Event("input"));
    b!.value = wording;
    b!.dispatchEvent(new Event("input"));
  };
  const note = () => q("p.cm-note").textContent;
  const retro = () => q("div.lt-retro");
  const settle = () => new Promise((r) => setTimeout(r, 0));
  return { panel, sentence, q, byText, inputs, type, note, retro, settle };
}

describe("the live glossary", () => {
  it("is the run's own glossary until a term is set, then the terms newest first", () => {
    const { panel, type, byText } = open();
    expect(panel.liveGlossary()).toBe(runGlossary);
    type(" Cloudmere ", " Nebelreich ");
    byText("From here on")!.click();
    type("ledger", "Kassenbuch");
    byText("From here on")!.click();
    const list = panel.liveGlossary();
    expect(list.map((e) => [e.term, e.translation])).toEqual([
      ["ledger", "Kassenbuch"],
      ["Cloudmere", "Nebelreich"],
      ["Cloudmere", "Wolkenmeer"],
    ]);
    expect(list[0]!.updatedAt).toBe(42);
    // Unchanged terms give the very same list, so the pipeline keeps its compiled glossary.
    expect(panel.liveGlossary()).toBe(list);
  });

  it("takes a new wording for a term set before, in any case, and puts it first", () => {
    const { panel, type, byText } = open();
    type("ledger", "Kassenbuch");
    byText("From here on")!.click();
    type("sprocket", "Kettenrad");
    byText("From here on")!.click();
    const before = panel.liveGlossary();
    type("Ledger", "Hauptbuch");
    byText("From here on")!.click();
    const after = panel.liveGlossary();
    expect(after).not.toBe(before);
    expect(after.slice(0, 2).map((e) => [e.term, e.translation])).toEqual([
      ["Ledger", "Hauptbuch"],
      ["sprocket", "Kettenrad"],
    ]);
    expect(after).toHaveLength(3);
  });

  it("never applies a blank term or wording", () => {
    const { panel, type, byText } = open();
    type("   ", "Kassenbuch");
    expect(byText("From here on")!.disabled).toBe(true);
    byText("From here on")!.click();
    type("ledger", " \t ");
    expect(byText("From here on")!.disabled).toBe(true);
    expect(panel.liveGlossary()).toBe(runGlossary);
  });
});

describe("opening the panel from a finished sentence", () => {
  it("opens for a sentence with a result and closes on a second click", () => {
    const { panel, sentence, q } = open();
    expect(panelEl.hidden).toBe(true);
    const s = sentence(1);
    expect(s.getAttribute("role")).toBe("button");
    expect(s.tabIndex).toBe(0);
    expect(s.title).toBe("Click to change a term in this sentence");
    s.click();
    // No result for it yet: nothing to change.
    expect(panelEl.hidden).toBe(true);
    panel.observe(row(1, "Satz eins."));
    expect(panelEl.hidden).toBe(false);
    s.click();
    expect(panelEl.hidden).toBe(true);
    s.click();
    expect(panelEl.hidden).toBe(false);
    expect(q(".lt-head").textContent).toBe("Change a termClose");
    // The panel lives outside the result: focus moves there so the keyboard can reach it.
    expect(document.activeElement).toBe(panelEl.querySelector("input"));
  });

  it.each([
    ["Enter", true],
    [" ", true],
    ["a", false],
  ])("key %j opens it: %s", (key, opens) => {
    const { panel, sentence } = open();
    panel.observe(row(0, "Satz."));
    const event = new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true });
    sentence(0).dispatchEvent(event);
    expect(panelEl.hidden).toBe(!opens);
    expect(event.defaultPrevented).toBe(opens);
  });

  it("labels its fields, writes the wording right to left for such a target, and closes", () => {
    const { panel, sentence, inputs, byText } = open({ rtl: () => true });
    panel.observe(row(0, "جملة."));
    sentence(0).click();
    const [term, wording] = inputs();
    expect(term!.placeholder).toBe("Term in the source text");
    expect(term!.getAttribute("aria-label")).toBe("Term in the source language");
    expect(wording!.placeholder).toBe("Translate it as…");
    expect(wording!.getAttribute("aria-label")).toBe("Preferred translation for the term");
    expect(wording!.dir).toBe("rtl");
    expect(byText("Everywhere")).toBeUndefined();
    byText("Close")!.click();
    expect(panelEl.hidden).toBe(true);
  });
});

describe("applying a term", () => {
  it("counts the sentences to come and offers to fix the finished ones", () => {
    const { panel, sentence, type, byText, note, retro, inputs } = open();
    panel.observe(row(0, "Der ledger ist voll."));
    panel.observe(row(1, "Kein Treffer hier: ledgers."));
    sentence(0).click();
    type("ledger", "Kassenbuch");
    byText("From here on")!.click();
    expect(note()).toBe(
      "«Kassenbuch» will be used for the sentences still to come (about 2). The ones already translated keep their wording.",
    );
    expect(retro().hidden).toBe(false);
    expect(retro().firstChild!.textContent).toBe(
      "1 sentence already translated still say «ledger».",
    );
    expect(inputs().map((i) => i.value)).toEqual(["", ""]);
    expect(byText("From here on")!.disabled).toBe(true);
  });

  it("says the term is set when nothing is left, and offers nothing without a match", () => {
    const { panel, sentence, type, byText, note, retro } = open({ total: 1 });
    panel.observe(row(0, "Nichts davon."));
    sentence(0).click();
    type("ledger", "Kassenbuch");
    byText("From here on")!.click();
    expect(note()).toBe("«Kassenbuch» is set for the rest of this text.");
    expect(retro().hidden).toBe(true);
  });

  it("keeps terms and wordings as text, never markup", () => {
    const { panel, sentence, type, byText, note } = open();
    panel.observe(row(0, "<b>x</b> steht hier."));
    sentence(0).click();
    type("<b>x</b>", "<i>y</i>");
    byText("From here on")!.click();
    expect(panelEl.querySelector("b, i")).toBeNull();
    expect(note()).toContain("«<i>y</i>»");
  });

  it("swaps the word into the finished sentences on request", () => {
    const onRetro = vi.fn();
    const { panel, sentence, type, byText, note, retro } = open({ onRetro });
    panel.observe(row(0, "Der ledger und der Ledger."));
    panel.observe(row(2, "Ein ledger."));
    panel.observe(row(3, "Ohne."));
    sentence(0).click();
    type("ledger", "Kassenbuch");
    byText("From here on")!.click();
    expect(retro().firstChild!.textContent).toBe(
      "2 sentences already translated still say «ledger».",
    );
    byText("Fix the ones above")!.click();
    expect(panel.rows.map((r) => r && [r.text, r.engine])).toEqual([
      ["Der Kassenbuch und der Kassenbuch.", "your correction"],
      undefined,
      ["Ein Kassenbuch.", "your correction"],
      ["Ohne.", "pl1"],
    ]);
    expect(onRetro).toHaveBeenCalledWith(2);
    expect(note()).toBe(
      "Swapped the word in 2 sentences above. This was a word swap, not a re-translation — check it reads naturally.",
    );
    expect(retro().hidden).toBe(true);
  });

  it("has nothing to swap when the wording is the term itself", () => {
    const onRetro = vi.fn();
    const { panel, sentence, type, byText, note } = open({ onRetro });
    panel.observe(row(0, "Die API antwortet."));
    sentence(0).click();
    type("API", "API");
    byText("From here on")!.click();
    byText("Fix the ones above")!.click();
    expect(note()).toBe("Nothing to change in the sentences above.");
    expect(onRetro).not.toHaveBeenCalled();
  });

  it("leaves the finished sentences alone on request", () => {
    const { panel, sentence, type, byText, retro } = open();
    panel.observe(row(0, "Der ledger."));
    sentence(0).click();
    type("ledger", "Kassenbuch");
    byText("From here on")!.click();
    byText("Leave them")!.click();
    expect(retro().hidden).toBe(true);
    expect(panel.rows[0]!.text).toBe("Der ledger.");
  });
});

describe("saving everywhere", () => {
  it.each([
    {
      name: "saved",
      save: () => Promise.resolve(),
      note: "«Kassenbuch» is saved to your glossary: every future translation of this pair uses it, and so does the rest of this text.",
    },
    {
      name: "rejected",
      save: () => Promise.reject(new Error("QuotaExceededError")),
      note: "Could not save «Kassenbuch» to the glossary on this device. It still applies to the rest of this text.",
    },
    {
      name: "thrown",
      save: () => {
        throw "no IndexedDB";
      },
      note: "Could not save «Kassenbuch» to the glossary on this device. It still applies to the rest of this text.",
    },
  ])(
    "reports a save that is $name, keeping the term and the offer",
    async ({ save, note: expected }) => {
      const onSaveEverywhere = vi.fn(save);
      const { panel, sentence, type, byText, note, retro, settle } = open({ onSaveEverywhere });
      panel.observe(row(0, "Der ledger."));
      sentence(0).click();
      type("ledger", "Kassenbuch");
      expect(byText("Everywhere")!.title).toBe(
        "Use this wording from here on AND save it to your glossary for every future translation of this language pair",
      );
      byText("Everywhere")!.click();
      await settle();
      expect(onSaveEverywhere).toHaveBeenCalledWith("ledger", "Kassenbuch");
      expect(note()).toBe(expected);
      expect(retro().hidden).toBe(false);
      expect(panel.liveGlossary()[0]).toMatchObject({ term: "ledger", translation: "Kassenbuch" });
    },
  );
});

describe("translating the text again", () => {
  it("says it is starting, and brings the offer back when it cannot start", async () => {
    let fail = true;
    const onRetranslateAll = vi.fn(() => (fail ? Promise.reject("busy") : Promise.resolve()));
    const { panel, sentence, type, byText, note, retro, settle } = open({ onRetranslateAll });
    panel.observe(row(0, "Der ledger."));
    sentence(0).click();
    type("ledger", "Kassenbuch");
    byText("From here on")!.click();

    byText("Re-translate the text")!.click();
    expect(note()).toBe("Translating the text again with «Kassenbuch»…");
    expect(retro().hidden).toBe(true);
    await settle();
    expect(onRetranslateAll).toHaveBeenCalledWith("ledger", "Kassenbuch");
    expect(note()).toBe(
      "Could not start the re-translation. The term still applies to the rest of this text.",
    );
    expect(retro().hidden).toBe(false);

    fail = false;
    byText("Re-translate the text")!.click();
    await settle();
    expect(note()).toBe("Translating the text again with «Kassenbuch»…");
    expect(retro().hidden).toBe(true);
  });
});
