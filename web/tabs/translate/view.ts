// The Translate tab: the language pickers and swap, the text box and its direction, the result
// area with its run, Stop, the screen scan, the speak button and the microphone. The shell
// (start-up, native events, drops, History, the palette) reaches it through `TranslateTab`.

import {
  commands as pageCommands,
  type Commands,
  type DaemonStateEvent,
} from "../../desktop/commands";
import { deviceEngine } from "../../engine/device";
import {
  LANGUAGES,
  floresToBcp47,
  type Language,
  type TranslationEngine,
  type translateText,
} from "../../pipeline/index";
import {
  addHistoryEntry,
  getTranslationMemory,
  glossaryForRun,
  putGlossaryEntry,
} from "../../stores/index";
import { byId, el, replaceChildren } from "../../ui/dom";
import { errorMessage } from "../../ui/errors";
import { systemClock, type Clock } from "../../ui/view";
import { translateErrorText } from "../../ui/explain";
import { loadLaunchPrefs, type LaunchPrefs } from "../../ui/preferences";
import type { PrefStorage } from "../../ui/prefs";
import { SPEAK_LABELS } from "../../ui/texts";
import { createSystemSpeech, type SystemSpeech } from "./system-voices";
import { createMicInput, type MicLibrary } from "./mic";
import { draftPref } from "./draft";
import { createTranslateRun, isRtl, type RunShared, type RunStores } from "./run";
import { noTopics, type TopicHooks } from "./topics";

export interface TranslateTab {
  /** Translates the text in `#input`; ignored while a run is in progress or the text is blank. */
  runTranslateView(): void;
  /**
   * Translates the text in `#input` now: a run in progress is stopped first and the new one
   * starts when it has ended.
   */
  translateNewText(): void;
  /** Replaces the text in `#input` as an edit would (forced terms and direction follow it). */
  setInput(text: string): void;
  /** Sets the pickers to these languages, each where the picker offers it (null: kept). */
  setLanguages(source: string | null, target: string | null): void;
  /** Shows a translation in `#result`, or the placeholder for an empty text. */
  setResult(text: string): void;
  /** The tab's error line; an empty text hides it. */
  setError(text: string): void;
  /** Marks the next run as one whose text came from a screen capture. */
  markFromScreenshot(): void;
  /** Starts a screen capture; its text arrives later through the native events. */
  scanScreen(): void;
  /** The engine daemon's state, shown by a run in progress. */
  daemonState(event: DaemonStateEvent): void;
  /** Starts the microphone input; called last at start-up. */
  initMic(): void;
}

/** The tab as its creator holds it: the same calls, settling when their work is done. */
export interface TranslateTabHandle extends TranslateTab {
  runTranslateView(): Promise<void>;
  translateNewText(): Promise<void>;
  scanScreen(): Promise<void>;
  initMic(): Promise<void>;
  refreshSpeakButton(): Promise<void>;
  showWarnings(warnings: readonly string[]): void;
}

export interface TranslateTabDeps {
  root?: ParentNode;
  engine?: TranslationEngine;
  commands?: Pick<Commands, "ocrCapture">;
  clock?: Clock;
  stores?: RunStores;
  translate?: typeof translateText;
  speech?: SystemSpeech;
  mic?: MicLibrary;
  topics?: TopicHooks;
  prefs?: LaunchPrefs;
  /** The page was loaded again after its web process ended: the saved text comes back. */
  reloaded?: boolean;
  /** Where the text box's content is saved as it changes; by default the page's own storage. */
  storage?: PrefStorage;
  log?: (...args: unknown[]) => void;
}

const PLACEHOLDER = "Translation appears here";

const pageStores: RunStores = {
  glossaryForRun: (source, target) => glossaryForRun(source, target),
  putGlossaryEntry,
  getTranslationMemory,
  addHistoryEntry,
};

/** A picker's text for a language: "English", or "German · Deutsch". */
export function languageOptionText(language: Language): string {
  return language.nameNative === language.nameEn
    ? language.nameEn
    : `${language.nameEn} · ${language.nameNative}`;
}

// The first character that is written right to left, or in Latin or Cyrillic, decides.
const DIRECTION_CHAR =
  /[\u0590-\u08FF\uFB1D-\uFDFF\uFE70-\uFEFF]|[A-Za-z\u00C0-\u024F\u0400-\u04FF]/;
const RTL_CHAR = /[\u0590-\u08FF\uFB1D-\uFDFF\uFE70-\uFEFF]/;

/** The direction of a typed text: "rtl" when its first directional character is right to left. */
export function inputDirection(text: string): "rtl" | "ltr" {
  const first = DIRECTION_CHAR.exec(text)?.[0];
  return first !== undefined && RTL_CHAR.test(first) ? "rtl" : "ltr";
}

const offers = (select: HTMLSelectElement, value: string) =>
  [...select.options].some((o) => o.value === value);

function fillPickers(from: HTMLSelectElement, to: HTMLSelectElement, prefs: LaunchPrefs): void {
  const options = () =>
    LANGUAGES.map((l) => el("option", { value: l.flores }, languageOptionText(l)));
  replaceChildren(from, el("option", { value: "auto" }, "Auto-detect"), ...options());
  replaceChildren(to, ...options());
  from.value = offers(from, prefs.defaultSource) ? prefs.defaultSource : "auto";
  to.value = offers(to, prefs.defaultTarget)
    ? prefs.defaultTarget
    : (LANGUAGES.find((l) => l.flores !== "eng_Latn")?.flores ?? "eng_Latn");
}

/** Wires the tab over the template's elements (written by the shell before this runs). */
export function createTranslateTab(deps: TranslateTabDeps = {}): TranslateTabHandle {
  const root = deps.root ?? document;
  const clock = deps.clock ?? systemClock;
  const commands = deps.commands ?? pageCommands;
  const speech = deps.speech ?? createSystemSpeech();
  const topics = deps.topics ?? noTopics;
  const log = deps.log ?? ((...args: unknown[]) => console.error(...args));
  const $ = <T extends HTMLElement = HTMLElement>(id: string) => byId<T>(id, root);

  const input = $<HTMLTextAreaElement>("input");
  const from = $<HTMLSelectElement>("from");
  const to = $<HTMLSelectElement>("to");
  const topic = $<HTMLSelectElement>("topic");
  const topicChips = $("topic-chips");
  const result = $("result");
  const error = $("error");
  const warnings = $("warnings");
  const speak = $<HTMLButtonElement>("speak");

  const shared: RunShared = {
    fromScreenshot: false,
    forcedTerms: new Map(),
    livePanel: null,
    releaseResult: null,
  };
  let voiceTag = "";
  let refreshNumber = 0;

  fillPickers(from, to, deps.prefs ?? loadLaunchPrefs());
  const refreshTopic = topics.mountTopicPicker({
    select: topic,
    bar: $("topic-ask"),
    pair: () => ({ source: from.value, target: to.value }),
  });

  function setSpeakingState(on: boolean): void {
    speak.setAttribute("aria-pressed", String(on));
    speak.textContent = on ? "◼" : "🔊";
    speak.setAttribute("aria-label", on ? SPEAK_LABELS.ariaStop : SPEAK_LABELS.ariaSpeak);
    speak.title = on ? SPEAK_LABELS.titleStop : SPEAK_LABELS.titleSpeak;
  }

  function stopSpeaking(): void {
    speech.stopSpeaking();
    setSpeakingState(false);
  }

  const resultText = () =>
    result.classList.contains("placeholder") ? "" : (result.textContent ?? "").trim();

  async function refreshSpeakButton(): Promise<void> {
    const mine = ++refreshNumber;
    stopSpeaking();
    const text = resultText();
    let available = false;
    if (text !== "" && speech.speechAvailable()) {
      try {
        voiceTag = floresToBcp47(to.value);
        available = await speech.hasSystemVoice(voiceTag);
      } catch {
        available = false;
      }
    }
    // An older refresh still waiting for the voice list must not undo a newer one.
    if (mine === refreshNumber) speak.classList.toggle("visible", available);
  }

  function setResult(text: string): void {
    shared.releaseResult?.();
    shared.livePanel?.close();
    shared.livePanel = null;
    result.classList.toggle("placeholder", text === "");
    result.textContent = text === "" ? PLACEHOLDER : text;
    result.dir = text !== "" && isRtl(to.value) ? "rtl" : "ltr";
    void refreshSpeakButton();
  }

  function setError(text: string): void {
    error.textContent = text;
    error.classList.toggle("visible", text !== "");
  }

  function showWarnings(list: readonly string[]): void {
    replaceChildren(warnings, ...list.map((w) => el("div", {}, `⚠ ${w}`)));
    warnings.classList.toggle("visible", list.length > 0);
  }

  // What the text box and the pickers hold, saved at every change: a page that has to be loaded
  // again loses nothing typed.
  const saveDraft = () =>
    draftPref.write({ text: input.value, source: from.value, target: to.value }, deps.storage);

  // Every replacement of the text, typed or not, starts a new text: no forced terms, no chips.
  function onEdit(): void {
    shared.forcedTerms.clear();
    topicChips.replaceChildren();
    input.dir = inputDirection(input.value);
    saveDraft();
  }

  function setInput(text: string): void {
    input.value = text;
    input.dispatchEvent(new Event("input", { bubbles: true }));
  }

  function setLanguages(source: string | null, target: string | null): void {
    if (source !== null && offers(from, source)) from.value = source;
    if (target !== null && offers(to, target)) to.value = target;
    refreshTopic();
    saveDraft();
  }

  const run = createTranslateRun({
    elements: {
      input,
      from,
      to,
      topic,
      topicChips,
      translate: $<HTMLButtonElement>("translate"),
      stop: $<HTMLButtonElement>("stop"),
      resultPane: $("result-pane"),
      result,
      runStatus: $("run-status"),
      liveTerms: $("live-terms"),
      speak,
      chip: $("chip"),
      chipText: $("chip-text"),
      ocrNote: $("ocr-note"),
    },
    shared,
    tab: {
      setResult,
      setError,
      showWarnings,
      stopSpeaking,
      refreshSpeakButton: () => void refreshSpeakButton(),
    },
    engine: deps.engine ?? deviceEngine,
    stores: deps.stores ?? pageStores,
    topics,
    clock,
    ...(deps.translate ? { translate: deps.translate } : {}),
    log,
  });

  const mic = createMicInput({
    root,
    clock,
    log,
    ...(deps.mic ? { library: deps.mic } : {}),
    tab: {
      source: () => from.value,
      setSource(code) {
        if (!offers(from, code)) return;
        from.value = code;
        refreshTopic();
      },
      inputText: () => input.value,
      setInput,
      runTranslateView: () => void run.runTranslateView(),
      setError,
    },
  });

  async function scanScreen(): Promise<void> {
    try {
      await commands.ocrCapture();
    } catch (e) {
      const message = errorMessage(e);
      log("[ocr] capture failed:", message);
      setError(translateErrorText(message));
    }
  }

  input.addEventListener("input", onEdit);
  input.addEventListener("keydown", (e) => {
    if (e.key !== "Enter" || !(e.ctrlKey || e.metaKey)) return;
    e.preventDefault();
    void run.runTranslateView();
  });
  for (const picker of [from, to]) {
    picker.addEventListener("change", () => {
      refreshTopic();
      saveDraft();
    });
  }
  $("swap").addEventListener("click", () => {
    if (from.value === "auto") return;
    [from.value, to.value] = [to.value, from.value];
    const translation = resultText();
    if (!result.classList.contains("placeholder")) {
      setInput(translation);
      setResult("");
    }
    refreshTopic();
    saveDraft();
  });
  $("translate").addEventListener("click", () => void run.runTranslateView());
  $("stop").addEventListener("click", () => run.stop());
  $("ocr-btn").addEventListener("click", () => void scanScreen());
  speak.addEventListener("click", () => {
    if (speak.getAttribute("aria-pressed") === "true") {
      stopSpeaking();
      return;
    }
    const text = resultText();
    if (text !== "") void speech.speakText(text, voiceTag, setSpeakingState);
  });

  const draft = deps.reloaded ? draftPref.read(deps.storage) : null;
  if (draft) {
    if (offers(from, draft.source)) from.value = draft.source;
    if (offers(to, draft.target)) to.value = draft.target;
    refreshTopic();
    setInput(draft.text);
  }

  return {
    runTranslateView: () => run.runTranslateView(),
    translateNewText: () => run.translateNewText(),
    setInput,
    setLanguages,
    setResult,
    setError,
    showWarnings,
    markFromScreenshot: () => {
      shared.fromScreenshot = true;
    },
    scanScreen,
    daemonState: (event) => run.setLoading(event.state === "starting"),
    initMic: () => mic.initMic(),
    refreshSpeakButton,
  };
}
