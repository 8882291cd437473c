// The quick panel: the clipboard text that Control+Shift+T hands over, translated into the
// language last chosen here, with the glossary and memory the main window keeps and without the
// checker. The user can copy the result, hide the panel or open the text in the main window.
import type { UnlistenFn } from "../desktop/bridge";
import type { Commands } from "../desktop/commands";
import {
  LANGUAGES,
  translateText,
  type GlossaryEntry,
  type Language,
  type TmStore,
  type TranslationEngine,
} from "../pipeline/index";
import { el } from "../ui/dom";
import { errorMessage } from "../ui/errors";
import { definePref, type PrefStorage } from "../ui/prefs";
import { RELOADED_TEXT } from "../ui/reloaded";
import { TRANSLATE_TIER, type Clock } from "../ui/view";

export const QUICK_TARGET_KEY = "pelundra.quick.target";
/** The text the panel last translated, for a page the window has to load again. */
export const QUICK_LAST_KEY = "pelundra.quick.last";
export const DEFAULT_QUICK_TARGET = "spa_Latn";
/** The panel detects the language of what it is given. */
const QUICK_SOURCE = "auto";

export const QUICK_TEXTS = {
  hint: "Press Ctrl+Shift+T with text copied.",
  translating: "Translating…",
  copied: "Copied.",
  copyFailed: "Could not copy.",
  notInstalled: "The translation engine is not installed yet. Open Pelundra and install it once.",
  failed: "Translation failed: ",
} as const;

/** How long "Copied." stays. */
export const COPIED_MS = 1400;

/** The stored target when it is a code of `languages`, else Spanish. */
export function quickTarget(
  stored: string | null | undefined,
  languages: readonly Pick<Language, "flores">[],
): string {
  return stored != null && languages.some((l) => l.flores === stored)
    ? stored
    : DEFAULT_QUICK_TARGET;
}

const targetPref = definePref<string>(
  QUICK_TARGET_KEY,
  () => DEFAULT_QUICK_TARGET,
  (raw) => quickTarget(raw, LANGUAGES),
);
const lastPref = definePref<string>(
  QUICK_LAST_KEY,
  () => "",
  (raw) => raw,
);

/**
 * What the panel shows for a failed run. Every engine failure (any message naming the engine)
 * reads as a missing engine, since that is what a user of the panel can act on.
 */
export function quickErrorText(error: unknown): string {
  const message = errorMessage(error);
  return /not installed|engine/i.test(message)
    ? QUICK_TEXTS.notInstalled
    : QUICK_TEXTS.failed + message;
}

export interface QuickPanelDeps {
  /** The element the panel is built into (`#quick`). */
  root: HTMLElement;
  /** Where Escape is heard: the whole page. */
  keys: EventTarget;
  commands: Pick<Commands, "quickHide" | "quickExpand" | "quickReady">;
  onEvent(event: "quick-text", handler: (payload: string) => void): Promise<UnlistenFn>;
  engine: TranslationEngine;
  memory(): TmStore;
  glossaryForRun(source: string, target: string): Promise<readonly GlossaryEntry[]>;
  clipboard(): Pick<Clipboard, "writeText">;
  clock: Pick<Clock, "setTimeout" | "clearTimeout">;
  /** Local storage; by default the page's own. */
  storage?: PrefStorage;
  /** The window loaded the page again after its web process ended: the panel says so and
   * translates its last text again. */
  reloaded?: boolean;
  log?(...args: unknown[]): void;
}

export interface QuickPanel {
  /** Translates a text (trimmed; a blank one changes nothing); the newest run wins. */
  runQuickTranslation(text: string): Promise<void>;
  /** Settles once the page listens for the clipboard text and has told the native side. */
  ready: Promise<void>;
}

/** Builds the panel into `root` and wires it. */
export function mountQuickPanel(deps: QuickPanelDeps): QuickPanel {
  const log = deps.log ?? ((...args: unknown[]) => console.error(...args));
  const stored = targetPref.read(deps.storage);

  const picker = el("select", { id: "quick-to", "aria-label": "Translate into" });
  picker.append(...LANGUAGES.map((l) => el("option", { value: l.flores }, l.nameEn)));
  picker.value = stored;
  const expand = el("button", { id: "quick-expand", title: "Open in the main window" }, "Open");
  const close = el("button", { id: "quick-close", "aria-label": "Close", title: "Close (Esc)" });
  close.textContent = "✕";
  const src = el("div", { id: "quick-src", class: "quick-src", dir: "auto" });
  const out = el("div", { id: "quick-out", class: "quick-out", dir: "auto" }, QUICK_TEXTS.hint);
  const copy = el("button", { id: "quick-copy", disabled: true }, "Copy");
  const status = el("span", { id: "quick-status", role: "status" });
  deps.root.replaceChildren(
    el("div", { class: "quick-bar", "data-drag-region": true }, picker, expand, close),
    src,
    out,
    el("div", { class: "quick-foot" }, copy, status),
  );

  let lastSource = "";
  let lastResult = "";
  let current: AbortController | null = null;
  let statusTimer: number | null = null;

  const setStatus = (text: string, clearAfterMs?: number): void => {
    if (statusTimer !== null) deps.clock.clearTimeout(statusTimer);
    statusTimer = null;
    status.textContent = text;
    if (clearAfterMs !== undefined) {
      statusTimer = deps.clock.setTimeout(() => {
        statusTimer = null;
        status.textContent = "";
      }, clearAfterMs);
    }
  };

  // `after` is the status a successful run leaves.
  async function runQuickTranslation(text: string, after = ""): Promise<void> {
    const source = text.trim();
    if (source === "") return;
    lastSource = source;
    lastPref.write(source, deps.storage);
    src.textContent = source;
    current?.abort();
    const run = new AbortController();
    current = run;
    out.textContent = "";
    out.classList.add("is-working");
    setStatus(QUICK_TEXTS.translating);
    copy.disabled = true;
    const target = picker.value;
    try {
      const glossary = await deps.glossaryForRun(QUICK_SOURCE, target);
      if (run.signal.aborted) return;
      const result = await translateText(source, {
        source: QUICK_SOURCE,
        target,
        tier: TRANSLATE_TIER,
        engine: deps.engine,
        signal: run.signal,
        tm: deps.memory(),
        glossary,
      });
      if (run.signal.aborted) return;
      lastResult = result.text;
      out.textContent = result.text;
      out.classList.remove("is-working");
      setStatus(after);
      copy.disabled = false;
    } catch (e) {
      if (run.signal.aborted) return;
      out.classList.remove("is-working");
      out.textContent = quickErrorText(e);
      setStatus(after);
    }
  }

  const hide = () => void deps.commands.quickHide().catch(() => undefined);

  picker.addEventListener("change", () => {
    targetPref.write(picker.value, deps.storage);
    if (lastSource !== "") void runQuickTranslation(lastSource);
  });
  close.addEventListener("click", hide);
  // The main window translates the text with the panel's languages, so it shows what the
  // panel showed.
  expand.addEventListener("click", () => {
    void deps.commands.quickExpand(lastSource, QUICK_SOURCE, picker.value).catch(() => undefined);
  });
  copy.addEventListener("click", () => {
    if (lastResult === "") return;
    let writing: Promise<void>;
    try {
      writing = deps.clipboard().writeText(lastResult);
    } catch (e) {
      writing = Promise.reject(e instanceof Error ? e : new Error(String(e)));
    }
    writing.then(
      () => setStatus(QUICK_TEXTS.copied, COPIED_MS),
      () => setStatus(QUICK_TEXTS.copyFailed),
    );
  });
  deps.keys.addEventListener("keydown", (e) => {
    if ((e as KeyboardEvent).key !== "Escape") return;
    e.preventDefault();
    hide();
  });

  // The native side keeps the text of the press that built the panel until the page, once it
  // listens, asks for it: however long the page takes to load, the first press is not lost.
  const ready = deps
    .onEvent("quick-text", (payload) => void runQuickTranslation(String(payload ?? "")))
    .then(() => deps.commands.quickReady())
    .then(
      (waiting) => {
        if (typeof waiting === "string") void runQuickTranslation(waiting);
      },
      (e: unknown) => log("[quick] the clipboard text cannot reach the panel:", e),
    );

  if (deps.reloaded) {
    const again = lastPref.read(deps.storage);
    if (again !== "") void runQuickTranslation(again, RELOADED_TEXT);
    else setStatus(RELOADED_TEXT);
  }

  return { runQuickTranslation: (text) => runQuickTranslation(text), ready };
}
