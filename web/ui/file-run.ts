// What the tabs that run a file through translation (Documents, PDF, Pictures, Batch) share: the
// parts of their markup, found by ids that all start with the tab's prefix; the translation of
// one text of a run; reading a picture for the recognizer; and which kinds are saved as bytes.
import type { DocExtension } from "../formats/index";
import {
  resolveSource,
  translateText,
  type TranslateOptions,
  type TranslationResult,
} from "../pipeline/index";
import { getTranslationMemory, glossaryForRun } from "../stores/index";
import { unlessAborted } from "./abortable";
import { byId } from "./dom";
import { errorLine } from "./picker";
import type { Tier, ViewOptions } from "./view";

/** The parts every such tab has: "<prefix>-to", "-drop", "-filename", "-hint", "-run", … */
export interface FileRunParts {
  /** Finds any other element of the tab by its full id; throws when it is missing. */
  q<T extends HTMLElement = HTMLElement>(id: string): T;
  to: HTMLSelectElement;
  zone: HTMLElement;
  fileName: HTMLElement;
  hint: HTMLElement;
  input: HTMLInputElement;
  run: HTMLButtonElement;
  cancel: HTMLButtonElement;
  status: HTMLElement;
  /** Sets the tab's error line ("<prefix>-error"); an empty text hides it. */
  showError(text: string): void;
}

/**
 * Finds the common parts of a tab under `panel`. The file input is "<prefix>-file" unless
 * `inputId` names another. Throws when one of them is missing.
 */
export function fileRunParts(panel: HTMLElement, prefix: string, inputId?: string): FileRunParts {
  const q = <T extends HTMLElement = HTMLElement>(id: string) => byId<T>(id, panel);
  return {
    q,
    to: q<HTMLSelectElement>(`${prefix}-to`),
    zone: q(`${prefix}-drop`),
    fileName: q(`${prefix}-filename`),
    hint: q(`${prefix}-hint`),
    input: q<HTMLInputElement>(inputId ?? `${prefix}-file`),
    run: q<HTMLButtonElement>(`${prefix}-run`),
    cancel: q<HTMLButtonElement>(`${prefix}-cancel`),
    status: q(`${prefix}-status`),
    showError: errorLine(q(`${prefix}-error`)),
  };
}

/** The progress row of a tab that has one: "<prefix>-progress", "-bar", "-progress-label". */
export interface ProgressParts {
  progress: HTMLElement;
  bar: HTMLProgressElement;
  progressLabel: HTMLElement;
}

export function progressParts(parts: Pick<FileRunParts, "q">, prefix: string): ProgressParts {
  return {
    progress: parts.q(`${prefix}-progress`),
    bar: parts.q<HTMLProgressElement>(`${prefix}-bar`),
    progressLabel: parts.q(`${prefix}-progress-label`),
  };
}

/** What a run fixes when it starts. */
export interface FileRun {
  target: string;
  tier: Tier;
  signal: AbortSignal;
}

/** Translates one text of a run; rejects with the abort error as soon as the run stops. */
export type RunTranslate = (text: string) => Promise<TranslationResult>;

/**
 * One text of a run over many texts: translated, or kept as it stands (trimmed, as a translation
 * comes back) when the source is "auto" and the language detected for this text (English when
 * the detector cannot tell) is already the target. A file holding one line in the target
 * language, or one the detector cannot tell in a run into English, then still goes through:
 * `translateText` alone refuses such a text, and the whole run with it. A source given as the
 * target (the language heard in a recording) is the run's, not one text's: `translateText`
 * refuses it.
 */
export function translateOrKeep(
  text: string,
  options: TranslateOptions,
  translate: typeof translateText = translateText,
): Promise<TranslationResult> {
  const trimmed = text.trim();
  if (trimmed !== "" && options.source === "auto") {
    const source = resolveSource(options.source, trimmed);
    if (source === options.target) {
      return Promise.resolve({ text: trimmed, sentences: [], detected: source });
    }
  }
  return translate(text, options);
}

/**
 * Loads the glossary of the run's pair and the page's memory, then gives the run's translation
 * of one text (`translateOrKeep`): from the detected language into the target, with the tab's
 * engine. Rejects with the abort error when the run stops while the glossary loads, and as
 * `glossaryForRun` does.
 */
export async function runTranslator(options: ViewOptions, run: FileRun): Promise<RunTranslate> {
  const { target, tier, signal } = run;
  const glossary = await unlessAborted(glossaryForRun("auto", target), signal);
  const tm = getTranslationMemory();
  return (text) =>
    unlessAborted(
      translateOrKeep(text, {
        source: "auto",
        target,
        tier,
        engine: options.engine,
        signal,
        glossary,
        tm,
      }),
      signal,
    );
}

/** Kinds whose output is saved with their own MIME type; the others are saved as UTF-8 text. */
export const BINARY_DOC_EXTENSIONS: readonly DocExtension[] = [
  "docx",
  "pptx",
  "xlsx",
  "epub",
  "xlf",
  "xliff",
];

const UNREADABLE_FILE = "could not read that file";

/** The file's bytes as standard base64 with padding, read the way a data URL carries them. */
export function readAsBase64(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => {
      const url = typeof reader.result === "string" ? reader.result : "";
      const comma = url.indexOf(",");
      if (comma < 0) reject(new Error(UNREADABLE_FILE));
      else resolve(url.slice(comma + 1));
    };
    reader.onerror = () => reject(new Error(UNREADABLE_FILE));
    reader.readAsDataURL(file);
  });
}
