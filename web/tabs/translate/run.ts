// One translation of the Translate tab: the typed text through the pipeline with the device
// engine, each unit shown in its slot while it is drafted and checked, the live term editor over
// the finished ones, then the result, its warnings, the history entry and the result chip.

import {
  isAbortError,
  languageByFlores,
  planUnitLayout,
  unitJoiner,
  type PipelineUnit,
  translateText,
  type GlossaryEntry,
  type TranslationEngine,
  type TranslationResult,
  type TmStore,
} from "../../pipeline/index";
import type { NewHistoryEntry } from "../../stores/index";
import { errorMessage } from "../../ui/errors";
import { TRANSLATE_TIER, type Clock } from "../../ui/view";
import { openLiveTerms, type LiveTermsPanel } from "../../run/live-terms";
import { RunTracker, renderRunStatus, renderStream, type RunSnapshot } from "../../run/run-status";
import { translateErrorText } from "../../ui/explain";
import type { ForcedTerm, TopicHooks } from "./topics";

/** The stores a run reads and writes; tests pass their own. */
export interface RunStores {
  glossaryForRun(source: string, target: string): Promise<GlossaryEntry[]>;
  putGlossaryEntry(entry: { term: string; translation: string; pair?: string }): Promise<void>;
  getTranslationMemory(): TmStore;
  /** Never rejects: null when nothing was stored. */
  addHistoryEntry(entry: NewHistoryEntry): Promise<string | null>;
}

/** The tab's elements a run touches. */
export interface RunElements {
  input: HTMLTextAreaElement;
  from: HTMLSelectElement;
  to: HTMLSelectElement;
  topic: HTMLSelectElement;
  topicChips: HTMLElement;
  translate: HTMLButtonElement;
  stop: HTMLButtonElement;
  resultPane: HTMLElement;
  result: HTMLElement;
  runStatus: HTMLElement;
  liveTerms: HTMLElement;
  speak: HTMLElement;
  chip: HTMLElement;
  chipText: HTMLElement;
  ocrNote: HTMLElement;
}

/** What the run shares with the rest of the tab. */
export interface RunShared {
  fromScreenshot: boolean;
  readonly forcedTerms: Map<string, ForcedTerm>;
  livePanel: LiveTermsPanel | null;
  /** Ends the current run's hold on the result area (its slots stop being drawn there). */
  releaseResult: (() => void) | null;
}

/** The tab's own calls that a run makes. */
export interface RunTab {
  setResult(text: string): void;
  setError(text: string): void;
  showWarnings(warnings: readonly string[]): void;
  stopSpeaking(): void;
  refreshSpeakButton(): void;
}

export interface RunDeps {
  elements: RunElements;
  shared: RunShared;
  tab: RunTab;
  engine: TranslationEngine;
  stores: RunStores;
  topics: TopicHooks;
  clock: Clock;
  translate?: typeof translateText;
  log?: (...args: unknown[]) => void;
}

export interface TranslateRun {
  /**
   * Translates the text in `#input`. Does nothing for a blank text and while a run is going;
   * settles when the run has ended, never rejects.
   */
  runTranslateView(): Promise<void>;
  /**
   * Translates the text now in `#input` even while a run is going: that run is stopped first and
   * this one starts once it has ended, so the result shown belongs to the text shown. Settles
   * when the new run has ended, or when a later call took its place; never rejects.
   */
  translateNewText(): Promise<void>;
  /** Stop: keeps the finished sentences and starts no further one. */
  stop(): void;
  /** The engine daemon is starting (true) or has answered (false); ignored without a run. */
  setLoading(on: boolean): void;
  readonly running: boolean;
}

const TICK_MS = 1000;

/** Whether a language is written right to left; false for a code the table does not have. */
export function isRtl(code: string): boolean {
  try {
    return languageByFlores(code).rtl;
  } catch {
    return false;
  }
}

function planOrWhole(text: string, source: string): PipelineUnit[] {
  try {
    return planUnitLayout(text, source);
  } catch {
    return [{ para: 0, sentence: text, semi: false }];
  }
}

export function createTranslateRun(deps: RunDeps): TranslateRun {
  const { elements: el, shared, tab, clock, stores, topics } = deps;
  const translate = deps.translate ?? translateText;
  const log = deps.log ?? ((...args: unknown[]) => console.error(...args));
  let running = false;
  let controller: AbortController | null = null;
  let tracker: RunTracker | null = null;
  // Settles when the run in progress has ended.
  let runEnded: Promise<void> = Promise.resolve();

  function stop(): void {
    tracker?.requestStop();
    controller?.abort();
  }

  // Calls of translateNewText so far: one that waits gives way to a later one, which owns the
  // text now in the input (and the screenshot mark that came with it).
  let newTexts = 0;

  async function translateNewText(): Promise<void> {
    const call = ++newTexts;
    while (running) {
      stop();
      await runEnded;
      if (call !== newTexts) return;
    }
    await runTranslateView();
  }

  async function runTranslateView(): Promise<void> {
    const text = el.input.value.trim();
    if (text === "" || running) {
      // A capture whose run was refused must not label the next typed run.
      shared.fromScreenshot = false;
      return;
    }
    const fromScreenshot = shared.fromScreenshot;
    shared.fromScreenshot = false;
    running = true;
    let endRun = () => {};
    runEnded = new Promise((resolve) => (endRun = resolve));
    el.translate.disabled = true;
    el.translate.textContent = "Translating…";
    el.resultPane.classList.add("is-working");
    tab.setError("");
    // Warnings belong to the text they were found in.
    tab.showWarnings([]);
    tab.stopSpeaking();
    el.speak.classList.remove("visible");

    const runController = new AbortController();
    controller = runController;
    el.stop.hidden = false;

    // The languages as the run started: a picker changed meanwhile must not relabel the result.
    const source = el.from.value;
    const target = el.to.value;
    // One slot per unit the pipeline translates: its indexes point into this plan. A plan that
    // cannot be made fails in the pipeline below, where the run reports it.
    const layout = planOrWhole(text, source);
    const sources = layout.map((unit) => unit.sentence);
    const rtl = isRtl(target);
    const texts: (string | null)[] = sources.map(() => null);
    let streaming = true;
    const release = () => {
      streaming = false;
    };
    shared.releaseResult = release;
    const runTracker = new RunTracker({ now: () => clock.now() });
    tracker = runTracker;
    let panel: LiveTermsPanel | null = null;
    // One function for the whole run, so finished slots are not redrawn on every tick.
    const renderDone = (index: number, done: string) => panel?.renderDone(index, done);

    const render = (snapshot: RunSnapshot = runTracker.snapshot()) => {
      renderRunStatus(el.runStatus, snapshot, { unit: "sentence", firstRun: false });
      if (!streaming) return;
      el.result.classList.remove("placeholder");
      renderStream(el.result, {
        stages: snapshot.stages,
        texts,
        sources,
        dir: rtl ? "rtl" : "ltr",
        renderDone,
        separator: (i) => unitJoiner(layout, i, texts[i] ?? "", target),
        ended: snapshot.phase === "stopped",
      });
    };
    const unsubscribe = runTracker.subscribe(render);
    const timer = clock.setInterval(() => render(), TICK_MS);
    runTracker.start(sources.length);
    const startedAt = clock.now();

    let result: TranslationResult | null = null;
    let historySource = source;
    let glossary: GlossaryEntry[] = [];
    try {
      glossary = await stores.glossaryForRun(source, target);
      const runGlossary = topics.withForcedTerms(glossary, shared.forcedTerms, text);
      shared.livePanel?.close();
      panel = openLiveTerms(runGlossary, {
        panel: el.liveTerms,
        total: sources.length,
        rtl: () => isRtl(el.to.value),
        onRetro: () => {
          panel?.rows.forEach((row, i) => {
            if (row) texts[i] = row.text;
          });
          render();
        },
        onSaveEverywhere: (term, translation) =>
          stores.putGlossaryEntry({
            term,
            translation,
            pair: `${source === "auto" ? "eng_Latn" : source}>${target}`,
          }),
        onRetranslateAll: (term, translation) => {
          shared.forcedTerms.set(term, { term, translation });
          // The panel reports a refusal instead of claiming a new run started.
          if (running) throw new Error("a translation is still running");
          void runTranslateView();
        },
      });
      shared.livePanel = panel;

      result = await translate(text, {
        source,
        target,
        engine: deps.engine,
        tier: TRANSLATE_TIER,
        glossary: runGlossary,
        signal: runController.signal,
        tm: stores.getTranslationMemory(),
        onStatus: (event) => runTracker.observe(event),
        onPartialToken: (index, partial) => {
          texts[index] = partial;
          render();
        },
        onSentence: (sentence) => {
          texts[sentence.index] = sentence.text;
          panel?.observe(sentence);
          render();
        },
        liveGlossary: () => panel?.liveGlossary(),
      });

      runTracker.finish("done");
      const parts = result.sentences.map((s) => s.text);
      if (streaming && parts.length === texts.length) {
        parts.forEach((part, i) => (texts[i] = part));
        render();
      } else if (streaming) {
        streaming = false;
        tab.setResult(result.text);
      }
      tab.showWarnings(result.warnings ?? []);
      historySource = source !== "auto" ? source : result.detected || "auto";
      void stores
        .addHistoryEntry({
          source: historySource,
          target,
          sourceText: text,
          resultText: result.text,
        })
        .catch(() => null);
    } catch (e) {
      result = null;
      if (isAbortError(e)) {
        runTracker.finish("stopped");
        const stages = runTracker.snapshot().stages;
        const kept = texts.some(
          (t, i) => stages[i] === "done" && typeof t === "string" && t !== "",
        );
        if (kept) {
          render();
        } else if (streaming) {
          streaming = false;
          tab.setResult("");
        }
      } else {
        const ownsResult = streaming;
        streaming = false;
        runTracker.finish("failed");
        const message = errorMessage(e);
        log("[translate] engine error:", message);
        tab.setError(translateErrorText(message));
        el.chip.classList.remove("visible");
        el.ocrNote.classList.remove("visible");
        if (ownsResult && !texts.some((t) => typeof t === "string" && t !== "")) {
          tab.setResult("");
        }
      }
    }

    if (result) {
      // The translation is done and saved: what follows can fail without failing the run.
      try {
        await showTopicChips(text, historySource, target, glossary);
      } catch (e) {
        log("[translate] topic suggestions failed:", errorMessage(e));
      }
      const seconds = ((clock.now() - startedAt) / 1000).toFixed(1);
      el.chipText.textContent = `on-device · ${seconds}s · ${TRANSLATE_TIER}`;
      el.chip.classList.add("visible");
      el.ocrNote.classList.toggle("visible", fromScreenshot);
    }

    clock.clearInterval(timer);
    unsubscribe();
    controller = null;
    tracker = null;
    el.stop.hidden = true;
    render();
    if (shared.releaseResult === release) shared.releaseResult = null;
    running = false;
    endRun();
    el.translate.disabled = false;
    el.translate.textContent = "Translate";
    el.resultPane.classList.remove("is-working");
    if (!streaming && shared.livePanel === panel) {
      panel?.close();
      shared.livePanel = null;
    }
    tab.refreshSpeakButton();
  }

  async function showTopicChips(
    text: string,
    source: string,
    target: string,
    glossary: readonly GlossaryEntry[],
  ): Promise<void> {
    const pack = await topics.getTopicPack(el.topic.value, source, target);
    const forced = new Set([...shared.forcedTerms.keys()].map((t) => t.trim().toLowerCase()));
    const suggestions = topics
      .topicSuggestions(text, pack, glossary)
      .filter((s) => !forced.has(s.term.trim().toLowerCase()));
    const label = el.topic.selectedOptions[0]?.textContent || "topic";
    topics.renderTopicChips(el.topicChips, label, suggestions, {
      onUseHere: (entry) => {
        shared.forcedTerms.set(entry.term, { term: entry.term, translation: entry.translation });
        void runTranslateView();
      },
      onAlways: async (entry) => {
        await stores.putGlossaryEntry({
          term: entry.term,
          translation: entry.translation,
          pair: `${source}>${target}`,
        });
        void runTranslateView();
      },
    });
  }

  return {
    runTranslateView,
    translateNewText,
    stop,
    setLoading(on) {
      tracker?.setLoading(on);
    },
    get running() {
      return running;
    },
  };
}
