// The Glossary tab: the entries forced into every translation, with adding, removing and CSV
// import and export. Entries may come from other devices through the sync; all of it is drawn
// as text.

import { LANGUAGES, languageByFlores, type GlossaryEntry } from "../../pipeline/index";
import {
  deleteGlossaryEntry,
  glossaryKey,
  listGlossary,
  putGlossaryEntries,
  putGlossaryEntry,
} from "../../stores/index";
import { byId, el, replaceChildren } from "../../ui/dom";
import { saveBlob } from "../../ui/download";
import { errorMessage } from "../../ui/errors";
import { watchSaves, type OnEvent } from "../../ui/unsaved";
import type { TabView, ViewController } from "../../ui/view";
import { glossaryToCsv, readGlossaryCsv, type GlossaryCsv } from "../../glossary/csv";
import { NotTextError, assumedEncodingText, readText } from "../../formats/index";
import { tooLargeToImportText } from "../../ui/size-limits";

const ANY = "Any language";

function languageSelect(id: string, label: string): HTMLSelectElement {
  return el(
    "select",
    { id, "aria-label": label },
    el("option", { value: "" }, ANY),
    ...LANGUAGES.map((l) => el("option", { value: l.flores }, l.nameEn)),
  );
}

/** Builds the tab's markup into its panel. */
export function writeGlossaryView(panel: HTMLElement): void {
  const field = (id: string, label: string, placeholder: string) =>
    el("input", {
      id,
      type: "text",
      "aria-label": label,
      placeholder,
      autocomplete: "off",
      spellcheck: "false",
    });
  replaceChildren(
    panel,
    el(
      "div",
      { id: "gls-view" },
      el(
        "form",
        { id: "gls-form" },
        el(
          "div",
          {},
          field("gls-term", "Term", "Term as it appears in the source"),
          field("gls-translation", "Translation", "Always translate it as…"),
        ),
        el(
          "div",
          {},
          languageSelect("gls-src", "Only when translating from"),
          el("span", { "aria-hidden": "true" }, "→"),
          languageSelect("gls-tgt", "Only when translating into"),
          el(
            "label",
            {},
            el("input", { id: "gls-case-box", type: "checkbox" }),
            "Match case exactly",
          ),
          el("button", { id: "gls-add", type: "submit" }, "Add term"),
        ),
      ),
      el(
        "div",
        { class: "gls-tools" },
        el("button", { id: "gls-import", type: "button" }, "Import CSV"),
        el("button", { id: "gls-export", type: "button" }, "Export CSV"),
        el("span", { id: "gls-status", role: "status" }),
      ),
      el("input", { id: "gls-file", type: "file", accept: ".csv,text/csv", hidden: true }),
      el("p", { id: "gls-error", class: "hint", role: "alert", hidden: true }),
      el(
        "p",
        { id: "gls-empty", class: "hint", hidden: true },
        "A glossary entry is not a suggestion — matched terms are forced into every translation.",
      ),
      // Focusable from script only: where the focus goes when the last entry is removed.
      el("ul", { id: "gls-list", "aria-label": "Glossary entries", tabindex: "-1" }),
      el(
        "div",
        { class: "gls-tools" },
        el("button", { id: "gls-more", type: "button", hidden: true }),
      ),
    ),
  );
}

function languageName(code: string): string {
  try {
    return languageByFlores(code).nameEn;
  } catch {
    return code;
  }
}

/** How a pair reads in the list: "all pairs", "French → German", or the raw pair. */
export function pairLabel(pair: string | undefined): string {
  if (!pair) return "all pairs";
  const at = pair.indexOf(">");
  const source = at < 0 ? "" : pair.slice(0, at);
  const target = at < 0 ? "" : pair.slice(at + 1);
  if (!source || !target) return pair;
  return `${languageName(source)} → ${languageName(target)}`;
}

// The order localeCompare gives, with the collator made once rather than for every comparison.
const collator = new Intl.Collator();

function sortEntries(entries: readonly GlossaryEntry[]): GlossaryEntry[] {
  return [...entries].sort(
    (a, b) => collator.compare(a.term, b.term) || collator.compare(a.pair ?? "", b.pair ?? ""),
  );
}

/**
 * How many rows the list draws at first and adds each time more are asked for. Every row drawn
 * stays in the page while it lives: tens of thousands of them made each change to the list take
 * half a minute and slowed every translation after it.
 */
export const GLOSSARY_LIST_PAGE = 500;

const plural = (n: number) => (n === 1 ? "term" : "terms");

/** The largest glossary file the import reads: many times any glossary a person keeps. */
export const GLOSSARY_IMPORT_LIMIT = 8 * 1024 * 1024;

const EXPECTED_ROWS =
  'Expected "term,translation[,pair,caseSensitive]" lines, the same format Export CSV writes.';

/**
 * A glossary file's text, read as the documents are, with the code page taken when that was a
 * guess; null when it is not text.
 */
function glossaryText(bytes: Uint8Array): { text: string; assumed?: string } | null {
  try {
    const read = readText(bytes);
    // No text file holds a NUL character; binary data nearly always does.
    return read.text.includes("\0") ? null : read;
  } catch (e) {
    if (e instanceof NotTextError) return null;
    throw e;
  }
}

/** "Skipped 1 row with a blank term." or "Skipped 3 rows: 2 with …, 1 with …."; "" for none. */
function skippedText(skipped: GlossaryCsv["skipped"]): string {
  const reasons: [number, string][] = [
    [skipped.fewCells, "with fewer than two cells"],
    [skipped.blankTerm, "with a blank term"],
  ];
  const given = reasons.filter(([n]) => n > 0);
  const total = given.reduce((sum, [n]) => sum + n, 0);
  if (total === 0) return "";
  const rows = `${total} ${total === 1 ? "row" : "rows"}`;
  if (given.length === 1) return `Skipped ${rows} ${given[0]![1]}.`;
  return `Skipped ${rows}: ${given.map(([n, why]) => `${n} ${why}`).join(", ")}.`;
}

/**
 * The status after an import: how many terms it added and replaced, a skipped header, and the
 * rows that made no term.
 */
function importedText(
  fileName: string,
  added: number,
  replaced: number,
  header: readonly [string, string] | null,
  skipped: GlossaryCsv["skipped"],
  assumed?: string,
): string {
  const n = added + replaced;
  const replacedWords =
    replaced === 0
      ? "none replaced"
      : `${replaced} replaced ${replaced === 1 ? "an entry" : "entries"} already there`;
  const pieces = [`Imported ${n} ${plural(n)} from ${fileName}: ${added} added, ${replacedWords}.`];
  // The export's own header goes without a word: it is what the import expects.
  const own = header?.[0].toLowerCase() === "term" && header[1].toLowerCase() === "translation";
  if (header && !own) {
    pieces.push(
      `The first row ("${header[0]}", "${header[1]}") was taken as column names, not as a term.`,
    );
  }
  const skippedRows = skippedText(skipped);
  if (skippedRows) pieces.push(skippedRows);
  if (assumed !== undefined) pieces.push(assumedEncodingText(assumed, "import it again"));
  return pieces.join(" ");
}

/** The store calls and the download the tab makes; tests pass their own. */
export interface GlossaryViewDeps {
  root?: ParentNode;
  listGlossary?(): Promise<GlossaryEntry[]>;
  putGlossaryEntry?(entry: Omit<GlossaryEntry, "updatedAt">): Promise<void>;
  putGlossaryEntries?(
    entries: readonly Omit<GlossaryEntry, "updatedAt">[],
    onProgress: (stored: number, total: number) => void,
  ): Promise<void>;
  deleteGlossaryEntry?(term: string, pair?: string, project?: string): Promise<void>;
  saveBlob?(blob: Blob, name: string): void;
  /** The desktop's events, where the export hears how its save ended. */
  onEvent?: OnEvent;
}

/** The exported file's name. */
const EXPORT_NAME = "glossary.csv";

/** Wires the tab over its markup; `refresh` rereads the store. */
export function initGlossaryView(deps: GlossaryViewDeps = {}): { refresh(): Promise<void> } {
  const root = deps.root ?? document;
  const list = deps.listGlossary ?? (() => listGlossary());
  const put = deps.putGlossaryEntry ?? putGlossaryEntry;
  const putAll = deps.putGlossaryEntries ?? putGlossaryEntries;
  const remove = deps.deleteGlossaryEntry ?? deleteGlossaryEntry;
  const save = deps.saveBlob ?? ((blob, name) => saveBlob(blob, name));
  const $ = <T extends HTMLElement = HTMLElement>(id: string) => byId<T>(id, root);

  const form = $<HTMLFormElement>("gls-form");
  const term = $<HTMLInputElement>("gls-term");
  const translation = $<HTMLInputElement>("gls-translation");
  const src = $<HTMLSelectElement>("gls-src");
  const tgt = $<HTMLSelectElement>("gls-tgt");
  const caseBox = $<HTMLInputElement>("gls-case-box");
  const importButton = $<HTMLButtonElement>("gls-import");
  const exportButton = $<HTMLButtonElement>("gls-export");
  const addButton = $<HTMLButtonElement>("gls-add");
  const status = $("gls-status");
  const file = $<HTMLInputElement>("gls-file");
  const error = $("gls-error");
  const empty = $("gls-empty");
  const listEl = $("gls-list");
  const more = $<HTMLButtonElement>("gls-more");

  const setError = (text: string) => {
    error.textContent = text;
    error.hidden = text === "";
  };
  const setStatus = (text: string) => {
    status.textContent = text;
  };

  const row = (entry: GlossaryEntry): HTMLElement => {
    const button = el(
      "button",
      { type: "button", "aria-label": `Remove "${entry.term}"` },
      "Remove",
    );
    button.addEventListener("click", () => void removeEntry(entry, button));
    return el(
      "li",
      { class: "gls-row" },
      // The whole text on hover, for a term or translation cut with an ellipsis.
      el("span", { class: "gls-row__term", dir: "auto", title: entry.term }, entry.term),
      el("span", { class: "gls-row__arrow", "aria-hidden": "true" }, "→"),
      el(
        "span",
        { class: "gls-row__tr", dir: "auto", title: entry.translation },
        entry.translation,
      ),
      el(
        "span",
        { class: "gls-row__scope" },
        pairLabel(entry.pair) + (entry.caseSensitive ? " · exact case" : ""),
      ),
      button,
    );
  };

  // The store's entries, or null once the failure is on the error line.
  const read = async (): Promise<GlossaryEntry[] | null> => {
    try {
      return await list();
    } catch (e) {
      setError(`Could not read the glossary: ${errorMessage(e)}`);
      return null;
    }
  };

  // While an import runs the glossary is half written: nothing else may change or read it.
  let importing = false;
  const setImporting = (on: boolean) => {
    importing = on;
    importButton.disabled = on;
    addButton.disabled = on;
    if (on) exportButton.disabled = true;
  };

  // The entries as last drawn, in the list's order, and how many of them have rows.
  let sorted: GlossaryEntry[] = [];
  let listed = GLOSSARY_LIST_PAGE;
  const showMore = () => {
    const rest = sorted.length - listEl.childElementCount;
    more.hidden = rest <= 0;
    more.textContent = `Show ${Math.min(rest, GLOSSARY_LIST_PAGE).toLocaleString()} more (${rest.toLocaleString()} not listed yet)`;
  };
  more.addEventListener("click", () => {
    const from = listEl.childElementCount;
    listed = from + GLOSSARY_LIST_PAGE;
    listEl.append(...sorted.slice(from, listed).map(row));
    const hadFocus = more.ownerDocument.activeElement === more;
    showMore();
    // The button goes once every row is shown; a keyboard user goes on to the first row it added.
    if (hadFocus && more.hidden) listEl.children[from]?.querySelector("button")?.focus();
  });

  const refresh = async (): Promise<void> => {
    const entries = await read();
    if (!entries) return;
    sorted = sortEntries(entries);
    replaceChildren(listEl, ...sorted.slice(0, listed).map(row));
    showMore();
    empty.hidden = entries.length > 0;
    exportButton.disabled = importing || entries.length === 0;
  };

  const removeEntry = async (entry: GlossaryEntry, button: HTMLElement): Promise<void> => {
    setError("");
    // A keyboard user keeps their place: the focus goes on to the row that takes this one's
    // place (the last row when this was the last), or to the list once it is empty.
    const hadFocus = button.ownerDocument.activeElement === button;
    const at = [...listEl.children].findIndex((li) => li.contains(button));
    try {
      await remove(entry.term, entry.pair, entry.project);
      setStatus(`Removed "${entry.term}".`);
    } catch (e) {
      setError(`Could not remove "${entry.term}": ${errorMessage(e)}`);
    }
    await refresh();
    if (!hadFocus || button.isConnected) return;
    const rows = listEl.children;
    const next = rows[Math.min(Math.max(at, 0), rows.length - 1)]?.querySelector("button");
    (next ?? listEl).focus();
  };

  form.addEventListener("submit", (event) => {
    event.preventDefault();
    void add();
  });
  const add = async (): Promise<void> => {
    if (importing) return;
    setError("");
    setStatus("");
    const t = term.value.trim();
    const tr = translation.value.trim();
    if (!t || !tr) {
      setError("A glossary entry needs both the term and its translation.");
      return;
    }
    if ((src.value === "") !== (tgt.value === "")) {
      setError(`Pick both languages to scope this term to one pair, or leave both on "${ANY}".`);
      return;
    }
    const entry: Omit<GlossaryEntry, "updatedAt"> = { term: t, translation: tr };
    if (src.value) entry.pair = `${src.value}>${tgt.value}`;
    if (caseBox.checked) entry.caseSensitive = true;
    try {
      await put(entry);
    } catch (e) {
      setError(`Could not save the term: ${errorMessage(e)}`);
      await refresh();
      return;
    }
    setStatus(`"${t}" will now always translate as "${tr}" (${pairLabel(entry.pair)}).`);
    term.value = "";
    translation.value = "";
    caseBox.checked = false;
    term.focus();
    await refresh();
  };

  importButton.addEventListener("click", () => file.click());
  file.addEventListener("change", () => {
    const chosen = file.files?.[0];
    file.value = ""; // the same file can be chosen again
    if (chosen && !importing) void importFile(chosen);
  });
  const importFile = async (chosen: File): Promise<void> => {
    setError("");
    setStatus("");
    // Checked before anything is read: the whole file is read and parsed on the page's thread.
    if (chosen.size > GLOSSARY_IMPORT_LIMIT) {
      setError(
        tooLargeToImportText(chosen.name, chosen.size, "glossary file", GLOSSARY_IMPORT_LIMIT),
      );
      return;
    }
    let bytes: Uint8Array;
    try {
      bytes = new Uint8Array(await chosen.arrayBuffer());
    } catch (e) {
      setError(`Could not read ${chosen.name}: ${errorMessage(e)}`);
      return;
    }
    const content = glossaryText(bytes);
    if (content === null) {
      setError(`Could not read ${chosen.name}: it is not a text file. ${EXPECTED_ROWS}`);
      return;
    }
    const { entries, header, skipped } = readGlossaryCsv(content.text);
    if (entries.length === 0) {
      setError(`No glossary rows in ${chosen.name} — ${EXPECTED_ROWS.replace(/^E/, "e")}`);
      return;
    }
    // What the import does to the glossary, said once it is done: it cannot be undone.
    const existing = await read();
    if (!existing) return;
    const before = new Set(existing.map((e) => glossaryKey(e.term, e.pair, e.project)));
    const written = new Set(entries.map((e) => glossaryKey(e.term, e.pair)));
    const replaced = [...written].filter((k) => before.has(k)).length;
    // One transaction: a file is imported whole or, when a write fails, not at all.
    const total = entries.length;
    setImporting(true);
    setStatus(`Importing… 0 of ${total}`);
    // Said once the list shows what was imported, not while it still shows the glossary before.
    let imported: string | null = null;
    try {
      await putAll(entries, (stored) => setStatus(`Importing… ${stored} of ${total}`));
      imported = importedText(
        chosen.name,
        written.size - replaced,
        replaced,
        header,
        skipped,
        content.assumed,
      );
    } catch (e) {
      setStatus("");
      setError(
        `Could not import ${chosen.name}: ${errorMessage(e)} — nothing was imported, the glossary is as it was.`,
      );
    } finally {
      setImporting(false);
    }
    await refresh();
    if (imported !== null) setStatus(imported);
  };

  const saves = watchSaves(deps.onEvent ?? (() => new Promise(() => undefined)), setError);
  exportButton.addEventListener("click", () => void exportCsv());
  const exportCsv = async (): Promise<void> => {
    if (importing) return;
    setError("");
    const entries = await read();
    if (!entries) return;
    if (entries.length === 0) {
      setStatus("Nothing to export yet.");
      return;
    }
    setStatus("");
    const csv = new Blob([glossaryToCsv(entries)], { type: "text/csv;charset=utf-8" });
    // Said once the file stands where it was saved; a failed save says why.
    if (await saves.save(() => save(csv, EXPORT_NAME), EXPORT_NAME)) {
      setStatus(`Exported ${entries.length} ${plural(entries.length)}.`);
    }
  };

  void refresh();
  return { refresh };
}

export const glossaryTabView: TabView = {
  template: writeGlossaryView,
  init(panel, options): ViewController {
    const view = initGlossaryView({ root: panel, onEvent: options.services.onEvent });
    return { refresh: () => void view.refresh() };
  },
};
