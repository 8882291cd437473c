// What the Subtitles and Dub tabs share: what a run reaches (speech model, transcription,
// translation), the bar that picks a media file and a target, the progress row, the empty
// state, and the time span shown beside a cue.

import { translateText, type GlossaryEntry, type TranslateOptions } from "../pipeline/index";
import { getTranslationMemory, glossaryForRun } from "../stores/index";
import { byId, el } from "./dom";
import { translateOrKeep } from "./file-run";
import { errorMessage, errorReason } from "./errors";
import { downloadErrorText } from "./explain";
import {
  SPEECH_MODEL_DOWNLOAD_FAILED,
  SPEECH_MODEL_WEB_PAGE,
  answeredWithWebPage,
  asDownloadFailure,
} from "../speech/hub";
import type { ViewOptions } from "./view";
import {
  chooseSpeechModel,
  installMediaSpeechModel,
  mediaSpeechSupported,
  speechModelState,
  transcribeMedia,
  type SpeechModelKey,
} from "../speech/index";
import { formatCueClock } from "../speech/subtitles";

/** What a media tab's run reaches outside the tab; the page's own by default, fakes in tests. */
export interface MediaRunDeps {
  mediaSpeechSupported: () => boolean;
  chooseSpeechModel: () => SpeechModelKey;
  speechModelState: typeof speechModelState;
  /** Installs the model where media is transcribed (see `installMediaSpeechModel`). */
  installSpeechModel: typeof installMediaSpeechModel;
  transcribeMedia: typeof transcribeMedia;
  translateText: typeof translateText;
  glossaryForRun: typeof glossaryForRun;
  translationMemory: () => NonNullable<TranslateOptions["tm"]>;
}

export const PAGE_MEDIA_RUN_DEPS: MediaRunDeps = {
  mediaSpeechSupported,
  chooseSpeechModel: () => chooseSpeechModel(),
  speechModelState,
  installSpeechModel: installMediaSpeechModel,
  transcribeMedia,
  translateText,
  glossaryForRun,
  translationMemory: getTranslationMemory,
};

/**
 * A failed speech model install in words for people: a broken download, a web page answered
 * in place of a file, else what the download explainer makes of it. The reason is for the log.
 */
export function speechModelInstallText(error: unknown): string {
  if (asDownloadFailure(error)) return SPEECH_MODEL_DOWNLOAD_FAILED;
  if (answeredWithWebPage(error)) return SPEECH_MODEL_WEB_PAGE;
  return downloadErrorText(errorMessage(error));
}

/** What a media tab says when its run was cancelled. */
export const CANCELLED_TEXT = "Cancelled — nothing was written.";

/** What a media tab says when a file holds no speech: there is nothing to save. */
export const NO_SPEECH_TEXT = "No speech was found in this file — nothing to write.";

/** Logs why a media tab's run failed: the technical reason behind what the tab says. */
export function logMediaFailure(label: string, error: unknown): void {
  console.error(label, errorReason(error));
}

/** What the progress row says while a file's sound is being read. */
export const READING_AUDIO_LABEL = "Reading the audio…";

/** What one line of a run is translated with, besides the tab's engine, tier and memory. */
export interface LineTranslation {
  source: string;
  target: string;
  glossary: readonly GlossaryEntry[];
  signal?: AbortSignal;
}

/**
 * Translates one transcribed line with the tab's engine, tier and translation memory; from
 * "auto" (no language was recognised), a line already in the target language is kept as it is.
 */
export function translateLine(
  deps: MediaRunDeps,
  options: ViewOptions,
  text: string,
  line: LineTranslation,
): ReturnType<typeof translateText> {
  return translateOrKeep(
    text,
    {
      source: line.source,
      target: line.target,
      engine: options.engine,
      tier: options.tier(),
      glossary: line.glossary,
      tm: deps.translationMemory(),
      ...(line.signal ? { signal: line.signal } : {}),
    },
    deps.translateText,
  );
}

/** The tab's id prefix: "subs" gives #subs-pick, #subs-file, #subs-to, …. */
export type MediaTab = "subs" | "dub";

export interface MediaBarTexts {
  /** The label before the target picker. */
  target: string;
  /** The picker's accessible name. */
  targetName: string;
  run: string;
}

/** Pick button, hidden file input, file name, target picker, run and (hidden) Cancel. */
export function mediaBar(tab: MediaTab, texts: MediaBarTexts): HTMLElement {
  return el(
    "div",
    { class: "subs-bar" },
    el("button", { id: `${tab}-pick`, type: "button" }, "Choose audio or video…"),
    el("input", { id: `${tab}-file`, type: "file", accept: "audio/*,video/*", hidden: true }),
    el("span", { id: `${tab}-filename`, class: "hint" }),
    el(
      "label",
      { class: "subs-target" },
      texts.target,
      el("select", { id: `${tab}-to`, "aria-label": texts.targetName }),
    ),
    el("button", { id: `${tab}-run`, type: "button", disabled: true }, texts.run),
    el("button", { id: `${tab}-cancel`, type: "button", hidden: true }, "Cancel"),
  );
}

export interface MediaBarParts {
  pick: HTMLButtonElement;
  input: HTMLInputElement;
  fileName: HTMLElement;
  target: HTMLSelectElement;
  run: HTMLButtonElement;
  cancel: HTMLButtonElement;
}

/** The elements of a tab's `mediaBar` under `root`. */
export function mediaBarParts(tab: MediaTab, root: ParentNode): MediaBarParts {
  return {
    pick: byId<HTMLButtonElement>(`${tab}-pick`, root),
    input: byId<HTMLInputElement>(`${tab}-file`, root),
    fileName: byId(`${tab}-filename`, root),
    target: byId<HTMLSelectElement>(`${tab}-to`, root),
    run: byId<HTMLButtonElement>(`${tab}-run`, root),
    cancel: byId<HTMLButtonElement>(`${tab}-cancel`, root),
  };
}

/** The progress row: a track holding #<tab>-bar, and the label #<tab>-label. */
export function progressRow(tab: MediaTab): HTMLElement {
  return el(
    "div",
    { id: `${tab}-progress`, class: "progress-wrap" },
    el("div", { class: "progress-track" }, el("div", { id: `${tab}-bar` })),
    el("div", { id: `${tab}-label` }),
  );
}

/** What the tab shows before it has anything to list. */
export function emptyState(tab: MediaTab, title: string, note: string): HTMLElement {
  return el(
    "div",
    { id: `${tab}-empty`, class: "subs-empty" },
    el("p", { class: "subs-empty__title" }, title),
    el("p", { class: "subs-empty__note" }, note),
  );
}

/**
 * Shows the progress row at a percentage (clamped to 0..100) with a label; an empty label hides
 * the row.
 */
export function progressSetter(
  wrap: HTMLElement,
  bar: HTMLElement,
  label: HTMLElement,
): (percent: number, text: string) => void {
  return (percent, text) => {
    wrap.classList.toggle("visible", text !== "");
    bar.style.width = `${Math.min(100, Math.max(0, percent))}%`;
    label.textContent = text;
  };
}

/** Opens the file chooser from the pick button and hands each chosen file on. */
export function wireFilePicker(
  pick: HTMLElement,
  input: HTMLInputElement,
  onFile: (file: File | null) => void,
): void {
  pick.addEventListener("click", () => input.click());
  input.addEventListener("change", () => {
    onFile(input.files?.[0] ?? null);
    // Picking the same file again is a change too (and starts afresh).
    input.value = "";
  });
}

/** A cue's span as people read it: "0:01.0 → 0:03.0". */
export function cueSpan(startMs: number, endMs: number): string {
  return `${formatCueClock(startMs)} → ${formatCueClock(endMs)}`;
}
