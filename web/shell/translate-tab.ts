// The Translate tab as the shell sees it: what start-up, the native events, drops, History and
// the palette ask of it. The tab's run (pipeline, progress, speech, microphone) is built behind
// this interface; until then the tab holds its markup and shows texts, and a run does nothing.
import type { DaemonStateEvent } from "../desktop/commands";
import { languageByFlores } from "../pipeline/index";
import { byId } from "../ui/dom";

export interface TranslateTab {
  /** Translates the text in `#input`; ignored while a run is in progress or the text is blank. */
  runTranslateView(): void;
  /** Replaces the text in `#input` as an edit would (forced terms and direction follow it). */
  setInput(text: string): void;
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

const PLACEHOLDER = "Translation appears here";

function isRtl(code: string): boolean {
  try {
    return languageByFlores(code).rtl;
  } catch {
    return false;
  }
}

/** The tab over the template's elements, with the run still to come. */
export function createTranslateTab(root: ParentNode = document): TranslateTab {
  const input = byId<HTMLTextAreaElement>("input", root);
  const result = byId("result", root);
  const error = byId("error", root);
  const to = byId<HTMLSelectElement>("to", root);
  // The run, the screen scan, the daemon's state and the microphone arrive with the tab's run.
  const later = () => undefined;
  return {
    runTranslateView: later,
    markFromScreenshot: later,
    scanScreen: later,
    daemonState: later,
    initMic: later,
    setInput(text) {
      input.value = text;
      input.dispatchEvent(new Event("input", { bubbles: true }));
    },
    setResult(text) {
      result.classList.toggle("placeholder", text === "");
      result.textContent = text === "" ? PLACEHOLDER : text;
      result.dir = text !== "" && isRtl(to.value) ? "rtl" : "ltr";
    },
    setError(text) {
      error.textContent = text;
      error.classList.toggle("visible", text !== "");
    },
  };
}
