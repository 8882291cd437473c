// The Subtitles tab: pick an audio or video file, transcribe it on this device into timed cues
// that show as they arrive, optionally translate every cue, and save the result as SRT, WebVTT,
// plain text or a bilingual SRT.

import { LANGUAGES } from "../../pipeline/index";
import { languageOptionText } from "../../ui/language-options";
import { openPrompt, type Prompt } from "../../ui/dialog";
import { byId, el, replaceChildren } from "../../ui/dom";
import { errorMessage } from "../../ui/errors";
import { isMediaTooLarge, mediaTooLargeText } from "../../ui/size-limits";
import { unsavedGuard, watchSaves, type UnsavedChoice, type UnsavedWork } from "../../ui/unsaved";
import type { TabView, ViewController, ViewOptions } from "../../ui/view";
import { isAbortError, makeAbortError, throwIfAborted } from "../../speech/abort";
import { installFailureReason } from "../../speech/hub";
import { SPEECH_MODELS, whisperToFlores } from "../../speech/index";
import {
  cueSpan,
  emptyState,
  logMediaFailure,
  mediaBar,
  CANCELLED_TEXT,
  NO_SPEECH_TEXT,
  mediaBarParts,
  PAGE_MEDIA_RUN_DEPS,
  type MediaRunDeps,
  progressRow,
  progressSetter,
  READING_AUDIO_LABEL,
  speechModelInstallText,
  translateLine,
  wireFilePicker,
} from "../../ui/media-tab";
import {
  READING_CPS,
  buildSubtitleExport,
  readingSpeed,
  segmentsToCues,
  subtitleFileName,
  type SubtitleCue,
  type SubtitleFormat,
} from "../../speech/subtitles";
import { downloadTextFile } from "../../ui/download";

export const UNAVAILABLE_TEXT =
  "Subtitle generation needs audio decoding, WebAssembly and local storage — this webview does not provide all three.";

/** What the tab reaches outside itself; the page's own by default, fakes in tests. */
export interface SubsDeps extends MediaRunDeps {
  download: (name: string, text: string) => void;
  /** Asks what to do with finished cues not saved yet (the page's dialog by default). */
  ask?: (name: string) => Promise<UnsavedChoice>;
}

export const PAGE_SUBS_DEPS: SubsDeps = {
  ...PAGE_MEDIA_RUN_DEPS,
  download: (name, text) => downloadTextFile(name, text),
};

/** Writes the tab's markup into its panel: everything hidden or empty until it is used. */
export const SUBS_VIEW_HTML = (panel: HTMLElement): void => {
  replaceChildren(
    panel,
    el(
      "div",
      { id: "subs-view" },
      mediaBar("subs", {
        target: "Translate to",
        targetName: "Translate subtitles to",
        run: "Generate",
      }),
      el(
        "div",
        {
          id: "subs-install",
          role: "dialog",
          "aria-label": "Install the speech model",
          hidden: true,
        },
        el("p", { id: "subs-install-copy" }),
        el(
          "div",
          { class: "subs-install-actions" },
          el("button", { id: "subs-install-btn", type: "button" }, "Install"),
          el("button", { id: "subs-install-cancel", type: "button" }, "Cancel"),
        ),
        el("div", { id: "subs-install-status" }),
      ),
      progressRow("subs"),
      el("div", { id: "subs-error", role: "alert" }),
      emptyState(
        "subs",
        "Subtitles from any video",
        "Pick an audio or video file and Pelundra transcribes it on this machine, then optionally translates every cue. Nothing is uploaded.",
      ),
      el("div", {
        id: "subs-cues",
        role: "log",
        "aria-label": "Generated subtitle cues",
        "aria-live": "polite",
      }),
      el(
        "div",
        { id: "subs-export", class: "subs-export", hidden: true },
        el("span", { id: "subs-count", class: "hint" }),
        el("div", { id: "subs-export-actions", class: "subs-export-actions" }),
      ),
    ),
  );
};

const EXPORT_LABELS: Readonly<Record<SubtitleFormat, string>> = {
  srt: ".srt",
  vtt: ".vtt",
  txt: ".txt",
  bilingual: "Bilingual .srt",
};

const hasText = (t: string | undefined) => t !== undefined && t.trim() !== "";

function cueRow(cue: SubtitleCue, translation: string | undefined): HTMLElement {
  const speed = readingSpeed(cue.text, cue.startMs, cue.endMs);
  const tooFast = speed > READING_CPS;
  const shown = Number.isFinite(speed) ? String(speed) : "∞";
  return el(
    "div",
    { class: "subs-cue" },
    el("span", { class: "subs-cue-time" }, cueSpan(cue.startMs, cue.endMs)),
    el(
      "span",
      { class: "subs-cue-text" },
      ...(hasText(translation) ? [el("b", {}, translation), el("br")] : []),
      cue.text,
    ),
    el(
      "span",
      {
        class: tooFast ? "subs-cue-cps too-fast" : "subs-cue-cps",
        title:
          `${shown} characters per second` +
          (tooFast ? ` — above the ${READING_CPS} cps reading guideline` : ""),
      },
      shown,
    ),
  );
}

/**
 * Opens the tab over its markup. Returns the controller that takes a dropped file, or nothing
 * when this page cannot transcribe media (the tab then only says so).
 */
export function initSubsView(
  root: ParentNode,
  options: ViewOptions,
  deps: SubsDeps = PAGE_SUBS_DEPS,
): ViewController | undefined {
  const $ = <T extends HTMLElement = HTMLElement>(id: string) => byId<T>(id, root);
  const view = $("subs-view");
  if (!deps.mediaSpeechSupported()) {
    replaceChildren(view, el("p", { class: "subs-unavailable" }, UNAVAILABLE_TEXT));
    return undefined;
  }
  const { pick, input, fileName, target, run, cancel } = mediaBarParts("subs", root);
  const dialog = $("subs-install");
  const installButton = $<HTMLButtonElement>("subs-install-btn");
  const installStatus = $("subs-install-status");
  const error = $("subs-error");
  const list = $("subs-cues");
  const exportRow = $("subs-export");
  const count = $("subs-count");
  const actions = $("subs-export-actions");

  let file: File | null = null;
  let cues: SubtitleCue[] = [];
  let translations: string[] = [];
  let detected: string | null = null;
  let controller: AbortController | null = null;
  // The run's target, for naming its files; the picker may have moved on since.
  let translatedTo: string | null = null;
  // Set while a run checks the model, so that a second press cannot start a second run.
  let starting = false;
  // Whether the finished cues have been saved in some format; new cues are not.
  let saved = false;
  let finished = false;
  // A new file makes a running run's results stale; it stops writing into the view.
  let generation = 0;

  replaceChildren(
    target,
    el("option", { value: "" }, "Don't translate (transcript)"),
    ...LANGUAGES.map((l) => el("option", { value: l.flores }, languageOptionText(l))),
  );
  target.value = "";

  const key = deps.chooseSpeechModel();
  const model = SPEECH_MODELS[key];
  $("subs-install-copy").textContent =
    `Subtitle generation runs on this device: a one-time ~${model.approxMB} MB download of the ${model.label} speech model. After that, your media never leaves this machine.`;
  installButton.textContent = `Install (~${model.approxMB} MB)`;

  // The install prompt, while it shows; Escape and Cancel close it.
  let offer: Prompt | null = null;
  const offerInstall = () => {
    if (offer?.isOpen) return;
    dialog.hidden = false;
    offer = openPrompt({
      element: dialog,
      hide: () => (dialog.hidden = true),
      fallback: () => run,
    });
  };
  const closeOffer = () => offer?.close();

  const setError = (text: string) => {
    error.textContent = text;
    error.classList.toggle("visible", text !== "");
  };
  const setProgress = progressSetter($("subs-progress"), $("subs-bar"), $("subs-label"));
  const refreshRun = () => {
    run.disabled = file === null || controller !== null || starting;
  };

  const render = () => {
    if (cues.length === 0) {
      list.replaceChildren();
      return;
    }
    replaceChildren(list, ...cues.map((cue, i) => cueRow(cue, translations[i])));
    list.scrollTop = list.scrollHeight;
  };

  // A file is named after the language its cues are in, whatever the picker shows now.
  const exportName = (format: SubtitleFormat) =>
    subtitleFileName(
      file?.name ?? "subtitles",
      format,
      translations.some(hasText) ? translatedTo : null,
    );
  const saves = watchSaves(
    options.services?.onEvent ?? (() => new Promise(() => undefined)),
    (text) => setError(text),
  );
  const unsavedChanged = () => options.shell?.unsavedChanged?.();
  const saveAs = async (format: SubtitleFormat): Promise<boolean> => {
    const text = buildSubtitleExport(format, cues, translations);
    const name = exportName(format);
    const ticket = generation;
    const done = await saves.save(() => deps.download(name, text), name);
    if (done && ticket === generation && finished) {
      saved = true;
      unsavedChanged();
    }
    return done;
  };
  const unsaved = (): UnsavedWork | null =>
    finished && !saved
      ? {
          name: exportName("srt"),
          // Cues that were only transcribed are no translation.
          kind: translations.some(hasText) ? "translation" : "transcript",
          save: () => saveAs("srt"),
        }
      : null;
  const setFinished = (done: boolean) => {
    finished = done;
    saved = false;
    unsavedChanged();
  };

  const showExport = () => {
    const n = cues.length;
    count.textContent = `${n} cue${n === 1 ? "" : "s"}`;
    const formats: SubtitleFormat[] = ["srt", "vtt", "txt"];
    if (translations.some(hasText)) formats.push("bilingual");
    replaceChildren(
      actions,
      ...formats.map((format) => {
        const button = el(
          "button",
          { type: "button", "data-format": format },
          EXPORT_LABELS[format],
        );
        button.addEventListener("click", () => void saveAs(format));
        return button;
      }),
    );
    exportRow.hidden = false;
  };

  const setFile = (next: File | null) => {
    generation++;
    setFinished(false);
    controller?.abort();
    controller = null;
    file = next;
    fileName.textContent = next?.name ?? "";
    cues = [];
    translations = [];
    detected = null;
    translatedTo = null;
    cancel.hidden = true;
    refreshRun();
    render();
    exportRow.hidden = true;
    setProgress(0, "");
    setError("");
    if (next && isMediaTooLarge(next.size)) refuseFile(next.name, next.size);
  };
  // A file too large to read: the tab keeps none, and says how large a file can be.
  const refuseFile = (name: string, size: number) => {
    setFile(null);
    setError(mediaTooLargeText(name, size));
  };
  // Finished cues not saved yet are not dropped without asking.
  const guard = unsavedGuard(unsaved, deps.ask);
  const take = (next: File | null) => guard(() => setFile(next));

  const startRun = async (): Promise<void> => {
    const media = file;
    if (!media || controller || starting) return;
    const mine = generation;
    starting = true;
    refreshRun();
    const state = await deps.speechModelState(key).catch(() => "absent" as const);
    starting = false;
    if (mine !== generation) return;
    if (state !== "installed") {
      refreshRun();
      offerInstall();
      return;
    }

    const own = new AbortController();
    controller = own;
    const signal = own.signal;
    const current = () => mine === generation;
    refreshRun();
    cancel.hidden = false;
    exportRow.hidden = true;
    setError("");
    cues = [];
    translations = [];
    translatedTo = null;
    setFinished(false);
    render();
    try {
      setProgress(0, READING_AUDIO_LABEL);
      const result = await deps.transcribeMedia(media, {
        signal,
        model: key,
        onProgress: (p) => {
          if (!current()) return;
          if (p.phase === "decode") {
            setProgress(p.pct === 0 ? 2 : 8, READING_AUDIO_LABEL);
            return;
          }
          cues = segmentsToCues(p.partialSegments ?? []);
          render();
          setProgress(8 + p.pct * 0.62, `Transcribing on this device… ${p.pct}%`);
        },
      });
      if (!current()) return;
      cues = segmentsToCues(result.segments, { mediaEndMs: result.durationMs });
      detected = whisperToFlores(result.language);
      render();
      if (cues.length === 0) throw new Error(NO_SPEECH_TEXT);

      const to = target.value;
      if (to !== "") {
        const source = detected ?? "auto";
        const glossary = await deps.glossaryForRun(source, to);
        translations = cues.map(() => "");
        translatedTo = to;
        const n = cues.length;
        for (const [i, cue] of cues.entries()) {
          throwIfAborted(signal);
          // The engine finishes a cue it has started; Cancel takes effect between cues.
          const r = await translateLine(deps, options, cue.text, { source, target: to, glossary });
          if (!current()) return;
          translations[i] = r.text;
          render();
          setProgress(70 + ((i + 1) / n) * 30, `Translating ${i + 1}/${n}…`);
        }
      }
      // Cancel pressed during the last cue still means nothing is offered.
      if (signal.aborted) throw makeAbortError();
      setProgress(100, "");
      setFinished(true);
      showExport();
    } catch (e) {
      if (!current()) return;
      if (!isAbortError(e)) logMediaFailure("[subs] the run failed:", e);
      setError(isAbortError(e) ? CANCELLED_TEXT : errorMessage(e));
      setProgress(0, "");
    } finally {
      if (controller === own) {
        controller = null;
        cancel.hidden = true;
        refreshRun();
      }
    }
  };

  wireFilePicker(pick, input, take);
  run.addEventListener("click", () => void startRun());
  cancel.addEventListener("click", () => controller?.abort());
  $("subs-install-cancel").addEventListener("click", closeOffer);
  installButton.addEventListener("click", async () => {
    installButton.disabled = true;
    installStatus.textContent = "Starting download…";
    try {
      await deps.installSpeechModel(key, (text, fraction) => {
        installStatus.textContent = text ? `${text} ${Math.round(fraction * 100)}%` : "";
      });
      closeOffer();
      installStatus.textContent = "";
      void startRun();
    } catch (e) {
      console.error("[stt] model install failed:", installFailureReason(e));
      installStatus.textContent = speechModelInstallText(e);
    } finally {
      installButton.disabled = false;
    }
  });

  return {
    accept: take,
    refuse: (name, size) => guard(() => refuseFile(name, size)),
    unsaved,
  };
}

/** The tab as the shell plugs it in. */
export const subsView: TabView = {
  template: SUBS_VIEW_HTML,
  init: (panel, options) => initSubsView(panel, options),
};
