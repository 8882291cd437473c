// The History tab: past translations, pinned ones first, with search, pin, remove, clear and
// restore into the Translate tab. Entries may come from other devices through the sync, so every
// field is read defensively and drawn as text.

import { LANGUAGES } from "../../pipeline/index";
import {
  HISTORY_LIST_LIMIT,
  clearUnpinnedHistory,
  deleteHistoryEntry,
  listHistory,
  setHistoryPinned,
  type HistoryEntry,
} from "../../stores/index";
import { byId, el, replaceChildren } from "../../ui/dom";
import type { RestoredTranslation, TabView, ViewController } from "../../ui/view";

/**
 * The tab's markup, built into its panel: the search bar with "Clear unpinned", the empty note
 * (hidden until a load finds no entry), the line for a search that matches nothing and the list.
 */
export function HISTORY_VIEW_HTML(panel: HTMLElement): void {
  replaceChildren(
    panel,
    el(
      "div",
      { class: "hist-bar" },
      el("input", {
        id: "hist-search",
        class: "hist-search",
        type: "search",
        placeholder: "Search source and translation text…",
        "aria-label": "Search history",
        autocomplete: "off",
      }),
      el(
        "button",
        { id: "hist-clear", type: "button", title: "Remove every unpinned entry" },
        "Clear unpinned",
      ),
    ),
    el(
      "p",
      { id: "hist-empty", class: "hint", hidden: true },
      "Nothing yet — translations you run land here automatically. Pinned entries stay through Clear.",
    ),
    el("p", { id: "hist-nomatch", class: "hint", role: "status", hidden: true }),
    el("ul", { id: "hist-list", class: "hist-list", "aria-label": "Past translations" }),
  );
}

/** The store calls the view makes; tests pass their own. */
export interface HistoryViewStore {
  /** Every stored entry in list order: a search looks through all of them. */
  listHistory(): Promise<HistoryEntry[]>;
  setHistoryPinned(id: string, pinned: boolean): Promise<void>;
  deleteHistoryEntry(id: string): Promise<void>;
  clearUnpinnedHistory(): Promise<void>;
}

const pageStore: HistoryViewStore = {
  listHistory: () => listHistory(Number.POSITIVE_INFINITY),
  setHistoryPinned,
  deleteHistoryEntry,
  clearUnpinnedHistory,
};

export interface HistoryViewOptions {
  /** Puts an entry back on the Translate tab. */
  onRestore(entry: RestoredTranslation): void;
  /** Where the markup is; the document by default. */
  root?: ParentNode;
  store?: HistoryViewStore;
  /** The current time in milliseconds; `Date.now` by default. */
  now?: () => number;
}

// A field that is not a string (an entry from elsewhere) reads as empty text.
const textOf = (value: unknown): string => (typeof value === "string" ? value : "");

const ENGLISH_NAMES = new Map(LANGUAGES.map((l) => [l.flores, l.nameEn]));

/** "Detected" for "auto", else the language's English name, else the code itself. */
export function historyLanguageName(code: unknown): string {
  const text = textOf(code);
  if (text === "auto") return "Detected";
  return ENGLISH_NAMES.get(text) ?? text;
}

/**
 * When an entry was made: the local time of day (two-digit hour and minute) for an entry of
 * today's calendar date, else the local date; empty for a time that is not a number.
 */
export function historyTime(ts: unknown, now: number = Date.now()): string {
  if (typeof ts !== "number" || !Number.isFinite(ts)) return "";
  const when = new Date(ts);
  if (when.toDateString() === new Date(now).toDateString()) {
    return when.toLocaleTimeString(undefined, { hour: "2-digit", minute: "2-digit" });
  }
  return when.toLocaleDateString();
}

/**
 * The entries whose source text or translation contains the query, ignoring case; all of them
 * for a blank query.
 */
export function filterHistory(entries: readonly HistoryEntry[], query: string): HistoryEntry[] {
  const q = query.trim().toLowerCase();
  if (q === "") return [...entries];
  return entries.filter(
    (e) =>
      textOf(e.sourceText).toLowerCase().includes(q) ||
      textOf(e.resultText).toLowerCase().includes(q),
  );
}

export interface HistoryView extends ViewController {
  /** Settles once the first list is drawn. */
  loaded: Promise<void>;
  /** Reads the store again and redraws; settles once drawn (never rejects). */
  refresh(): Promise<void>;
}

/** Wires the tab over the markup of `HISTORY_VIEW_HTML` and loads the list; `refresh` reloads. */
export function initHistoryView(options: HistoryViewOptions): HistoryView {
  const root = options.root ?? document;
  const store = options.store ?? pageStore;
  const now = options.now ?? Date.now;
  const search = byId<HTMLInputElement>("hist-search", root);
  const clear = byId<HTMLButtonElement>("hist-clear", root);
  const empty = byId("hist-empty", root);
  const noMatch = byId("hist-nomatch", root);
  const list = byId("hist-list", root);

  let entries: HistoryEntry[] = [];
  let loaded = false;
  // Only the newest load draws: an older one that answers late would show a stale list.
  let loadNumber = 0;

  async function load(): Promise<void> {
    const mine = ++loadNumber;
    const fresh = await store.listHistory().catch(() => [] as HistoryEntry[]);
    if (mine !== loadNumber) return;
    entries = Array.isArray(fresh) ? fresh : [];
    loaded = true;
    draw();
  }

  // A failed change leaves the list as it was, without a message.
  async function change(op: () => Promise<void>): Promise<void> {
    try {
      await op();
    } catch {
      return;
    }
    await load();
  }

  function row(entry: HistoryEntry): HTMLElement {
    const pinned = entry.pinned === true;
    const restored: RestoredTranslation = {
      source: textOf(entry.source),
      target: textOf(entry.target),
      sourceText: textOf(entry.sourceText),
      resultText: textOf(entry.resultText),
    };
    const time = historyTime(entry.ts, now());
    const meta = `${historyLanguageName(entry.source)} → ${historyLanguageName(entry.target)} · ${time}`;
    const main = el(
      "button",
      { class: "hist-main", type: "button", title: "Restore this translation" },
      el("span", { class: "hist-meta" }, meta),
      el("span", { class: "hist-src", dir: "auto" }, restored.sourceText),
      el("span", { class: "hist-dst", dir: "auto" }, restored.resultText),
    );
    main.addEventListener("click", () => options.onRestore(restored));
    const pin = el(
      "button",
      { type: "button", "aria-pressed": String(pinned) },
      pinned ? "Unpin" : "Pin",
    );
    pin.addEventListener(
      "click",
      () => void change(() => store.setHistoryPinned(entry.id, !pinned)),
    );
    const remove = el("button", { type: "button" }, "Remove");
    remove.addEventListener("click", () => void change(() => store.deleteHistoryEntry(entry.id)));
    return el(
      "li",
      { class: "hist-row", "data-pinned": pinned ? "true" : null },
      main,
      el("span", { class: "hist-ops" }, pin, remove),
    );
  }

  function draw(): void {
    // Every stored entry is searched; the list shows the first matches.
    const shown = filterHistory(entries, search.value).slice(0, HISTORY_LIST_LIMIT);
    // The note is for an empty history, not for a search that matches nothing.
    empty.hidden = !(loaded && entries.length === 0);
    const query = search.value.trim();
    noMatch.hidden = !(entries.length > 0 && query !== "" && shown.length === 0);
    noMatch.textContent = noMatch.hidden ? "" : `No translation in the history matches “${query}”.`;
    replaceChildren(list, ...shown.map(row));
  }

  search.addEventListener("input", draw);
  clear.addEventListener("click", () => void change(() => store.clearUnpinnedHistory()));

  const first = load();
  return { loaded: first, refresh: load };
}

/** The History tab as the shell plugs it in. */
export const historyTabView: TabView = {
  template: HISTORY_VIEW_HTML,
  init(panel, options) {
    return initHistoryView({ onRestore: (entry) => options.shell.restore(entry), root: panel });
  },
};
