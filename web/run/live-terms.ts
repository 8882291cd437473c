// The live terms panel: while a run goes on (and on the result it leaves), the user clicks a
// finished sentence and sets the wording of a term for every sentence still to come, saves it to
// the glossary, swaps it into the sentences already done or has the text translated again.

import type { GlossaryEntry, SentenceResult } from "../pipeline/index";
import { el, setText } from "../ui/dom";
import { setAttr } from "./redraw";
import { countTerm, replaceTerm } from "../glossary/term-match";

/** A wording the user set during the run; both texts trimmed and non-empty. */
export interface LiveTerm {
  term: string;
  translation: string;
}

export interface LiveTermsOptions {
  /** Where the panel draws itself; keep it outside any editable area. */
  panel: HTMLElement;
  /** The number of units, to pre-size `rows`. */
  total?: number;
  /** Whether the target language is written right to left. */
  rtl?: () => boolean;
  /** Called with the number of finished rows "Fix the ones above" changed. */
  onRetro?: (count: number) => void;
  /** Saves the term to the glossary; a rejection or throw is reported in the panel. */
  onSaveEverywhere?: (term: string, translation: string) => unknown;
  /** Starts a new run with the term forced; a rejection or throw is reported in the panel. */
  onRetranslateAll?: (term: string, translation: string) => unknown;
  /** Milliseconds since the epoch, stamped on the terms; `Date.now` by default. */
  now?: () => number;
}

export interface LiveTermsPanel {
  /**
   * The glossary for the rest of the run: the panel's terms, newest first, then the run's own.
   * The same array comes back until a term is applied.
   */
  liveGlossary(): readonly GlossaryEntry[];
  /** Records a finished unit; a later result for an index replaces the earlier one. */
  observe(result: SentenceResult): void;
  /** A finished sentence as a button that opens the panel for it. Stable across calls. */
  readonly renderDone: (index: number, text: string) => HTMLElement;
  /** Finished units by index; holes are units without a result yet. */
  readonly rows: (SentenceResult | undefined)[];
  close(): void;
}

const CORRECTION_ENGINE = "your correction";

interface RetroOffer {
  term: string;
  translation: string;
  count: number;
}

// Resolves true when `fn` succeeds, false when it throws or its promise rejects.
function settle(fn: () => unknown): Promise<boolean> {
  return new Promise((resolve) => resolve(fn())).then(
    () => true,
    () => false,
  );
}

const plural = (n: number, one: string, many: string) => (n === 1 ? one : many);

/** Opens the live terms panel of one run over the glossary the run started with. */
export function openLiveTerms(
  runGlossary: readonly GlossaryEntry[],
  options: LiveTermsOptions,
): LiveTermsPanel {
  const { panel } = options;
  const now = options.now ?? Date.now;
  const rows: (SentenceResult | undefined)[] = new Array(Math.max(0, options.total ?? 0));

  let terms: GlossaryEntry[] = [];
  let joined: readonly GlossaryEntry[] = runGlossary;
  let joinedStale = false;
  let openIndex: number | null = null;
  let note = "";
  // Bumped on every note change, so a late callback outcome does not overwrite a newer note.
  let noteVersion = 0;
  let offer: RetroOffer | null = null;

  const termInput = el("input", {
    class: "cm-field",
    type: "text",
    placeholder: "Term in the source text",
    "aria-label": "Term in the source language",
  });
  const wordingInput = el("input", {
    class: "cm-field",
    type: "text",
    placeholder: "Translate it as…",
    "aria-label": "Preferred translation for the term",
  });
  const fromHere = button("From here on", "cm-btn cm-btn--primary cm-btn--sm", {
    title:
      "Use this wording for every sentence still to be translated — keeps the ones already done (no re-run)",
  });
  const everywhere = options.onSaveEverywhere
    ? button("Everywhere", "cm-btn cm-btn--sm", {
        title:
          "Use this wording from here on AND save it to your glossary for every future translation of this language pair",
      })
    : null;
  const closeButton = button("Close", "cm-btn cm-btn--sm");
  const noteEl = el("p", {
    class: "cm-note",
    role: "status",
    "aria-live": "polite",
  });
  const retroText = el("span");
  const fixButton = button("Fix the ones above", "cm-btn cm-btn--sm", {
    title:
      "Replace the word in the sentences already translated — a literal swap, not a re-translation",
  });
  const retranslateButton = options.onRetranslateAll
    ? button("Re-translate the text", "cm-btn cm-btn--sm", {
        title:
          "Translate the whole text again with this term forced — slower, but the grammar around the word is corrected too",
      })
    : null;
  const leaveButton = button("Leave them", "cm-btn cm-btn--sm", {
    title: "Leave the finished sentences as they are",
  });
  const retro = el(
    "div",
    { class: "lt-retro" },
    retroText,
    fixButton,
    retranslateButton,
    leaveButton,
  );

  panel.classList.add("lt-panel");
  panel.replaceChildren(
    el("div", { class: "lt-head" }, el("span", {}, "Change a term"), closeButton),
    el("div", { class: "lt-form" }, termInput, wordingInput, fromHere, everywhere),
    noteEl,
    retro,
  );

  function button(label: string, cls: string, attrs: Record<string, string> = {}) {
    return el("button", { class: cls, type: "button", ...attrs }, label);
  }

  function render(): void {
    panel.hidden = openIndex === null || rows[openIndex] === undefined;
    setText(noteEl, note);
    retro.hidden = offer === null;
    if (offer) {
      setText(
        retroText,
        `${offer.count} ${plural(offer.count, "sentence", "sentences")} already translated still say «${offer.term}».`,
      );
    }
    const ready = termInput.value.trim() !== "" && wordingInput.value.trim() !== "";
    fromHere.disabled = !ready;
    if (everywhere) everywhere.disabled = !ready;
  }

  function setNote(text: string): number {
    note = text;
    return ++noteVersion;
  }

  function toggle(index: number): void {
    const wasOpen = openIndex === index && !panel.hidden;
    openIndex = wasOpen ? null : index;
    setNote("");
    offer = null;
    if (!wasOpen && options.rtl?.()) setAttr(wordingInput, "dir", "rtl");
    else if (!wasOpen) wordingInput.removeAttribute("dir");
    render();
    // The panel sits outside the result area, so a keyboard user could not reach it otherwise.
    if (!panel.hidden) termInput.focus();
  }

  function apply(): LiveTerm | null {
    const term = termInput.value.trim();
    const translation = wordingInput.value.trim();
    if (!term || !translation) return null;
    const key = term.toLowerCase();
    terms = [
      { term, translation, updatedAt: now() },
      ...terms.filter((t) => t.term.toLowerCase() !== key),
    ];
    joinedStale = true;

    const filled = rows.filter((r): r is SentenceResult => r !== undefined);
    const remaining = rows.length - filled.length;
    const containing = filled.filter((r) => countTerm(r.text, term) > 0).length;
    setNote(
      remaining > 0
        ? `«${translation}» will be used for the sentences still to come (about ${remaining}). The ones already translated keep their wording.`
        : `«${translation}» is set for the rest of this text.`,
    );
    offer = containing > 0 ? { term, translation, count: containing } : null;
    termInput.value = "";
    wordingInput.value = "";
    render();
    return { term, translation };
  }

  async function saveEverywhere(): Promise<void> {
    const applied = apply();
    if (!applied || !options.onSaveEverywhere) return;
    const { term, translation } = applied;
    const version = noteVersion;
    const saved = await settle(() => options.onSaveEverywhere!(term, translation));
    if (version !== noteVersion) return;
    setNote(
      saved
        ? `«${translation}» is saved to your glossary: every future translation of this pair uses it, and so does the rest of this text.`
        : `Could not save «${translation}» to the glossary on this device. It still applies to the rest of this text.`,
    );
    render();
  }

  function fixRows(): void {
    if (!offer) return;
    const { term, translation } = offer;
    let changed = 0;
    rows.forEach((row, i) => {
      if (!row) return;
      const text = replaceTerm(row.text, term, translation);
      if (text === row.text) return;
      rows[i] = { ...row, text, engine: CORRECTION_ENGINE };
      changed++;
    });
    offer = null;
    setNote(
      changed > 0
        ? `Swapped the word in ${changed} ${plural(changed, "sentence", "sentences")} above. This was a word swap, not a re-translation — check it reads naturally.`
        : "Nothing to change in the sentences above.",
    );
    render();
    if (changed > 0) options.onRetro?.(changed);
  }

  async function retranslate(): Promise<void> {
    if (!offer || !options.onRetranslateAll) return;
    const kept = offer;
    offer = null;
    const version = setNote(`Translating the text again with «${kept.translation}»…`);
    render();
    const started = await settle(() => options.onRetranslateAll!(kept.term, kept.translation));
    if (started || version !== noteVersion) return;
    setNote("Could not start the re-translation. The term still applies to the rest of this text.");
    offer = kept;
    render();
  }

  function close(): void {
    openIndex = null;
    render();
  }

  termInput.addEventListener("input", render);
  wordingInput.addEventListener("input", render);
  fromHere.addEventListener("click", () => void apply());
  everywhere?.addEventListener("click", () => void saveEverywhere());
  closeButton.addEventListener("click", close);
  fixButton.addEventListener("click", fixRows);
  retranslateButton?.addEventListener("click", () => void retranslate());
  leaveButton.addEventListener("click", () => {
    offer = null;
    render();
  });

  const renderDone = (index: number, text: string): HTMLElement => {
    const span = el(
      "span",
      {
        class: "lt-sentence",
        role: "button",
        tabindex: "0",
        title: "Click to change a term in this sentence",
      },
      text,
    );
    span.addEventListener("click", () => toggle(index));
    span.addEventListener("keydown", (event) => {
      if (event.key !== "Enter" && event.key !== " ") return;
      // The sentence sits in an editable area, where these keys would otherwise edit the text.
      event.preventDefault();
      toggle(index);
    });
    return span;
  };

  render();

  return {
    liveGlossary() {
      if (terms.length === 0) return runGlossary;
      // Rebuilt on every apply, not only when the number of terms changes: re-applying a term
      // with a new wording keeps the count and must still take effect.
      if (joinedStale) {
        joined = [...terms, ...runGlossary];
        joinedStale = false;
      }
      return joined;
    },
    observe(result) {
      if (!Number.isInteger(result.index) || result.index < 0) return;
      rows[result.index] = result;
      if (openIndex === result.index) render();
    },
    renderDone,
    rows,
    close,
  };
}
