// The Dub tab: pick an audio or video file and get it back spoken in another language, all on
// this device: transcribed, cut into lines, each line translated, spoken by a neural voice and
// fitted into its time, then mixed over the lowered source track into a WAV file. The translated
// lines can be saved as SRT too.

import { unlessAborted } from "../../ui/abortable";
import { DEFAULT_TARGET } from "../../ui/picker";
import { languageByFlores, type GlossaryEntry } from "../../pipeline/index";
import { fillLanguageOptions } from "../../ui/language-options";
import { byId, el, replaceChildren } from "../../ui/dom";
import { downloadTextFile, saveBlob } from "../../ui/download";
import { errorMessage } from "../../ui/errors";
import { isMediaTooLarge, mediaTooLargeText } from "../../ui/size-limits";
import { unsavedGuard, watchSaves, type UnsavedChoice, type UnsavedWork } from "../../ui/unsaved";
import type { TabView, ViewController, ViewOptions } from "../../ui/view";
import { isAbortError, throwIfAborted } from "../../speech/abort";
import { UNDECODABLE_MEDIA_MESSAGE, undecodableMedia, decodeAudioBuffer } from "../../speech/audio";
import {
  encodeWav16,
  mixDub,
  DubTtsUnavailableError,
  loadNeuralTts,
  type DubMix,
} from "../../speech/dub";
import { dubMedia, type DubGroupResult } from "../../speech/dub-run";
import { downloadNotice, dubCount, dubFileName, fitNote, linesToDub } from "./texts";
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
  VOICE_DOWNLOAD_FAILED,
  VOICE_WEB_PAGE,
  answeredWithWebPage,
  asDownloadFailure,
  installFailureReason,
} from "../../speech/hub";
import { segmentsToCues, writeSrt } from "../../speech/subtitles";
import type { NeuralTts } from "../../speech/voices/index";

export const DUB_UNAVAILABLE_TEXT =
  "Dubbing needs audio decoding, WebAssembly, local storage and offline audio rendering — this webview does not provide all four.";
export const DUB_UNDECODABLE_TEXT = UNDECODABLE_MEDIA_MESSAGE;
const FAILED_TEXT = "the dub failed";

/**
 * The rate the source is decoded and the dub rendered at. The page's decoder resamples every
 * file to the rate of the context it decodes in and does not tell the file's own; 48 kHz is the
 * usual rate of a video's sound.
 */
export const DUB_RATE = 48_000;

/** What the tab reaches outside itself; the page's own by default, fakes in tests. */
export interface DubDeps extends MediaRunDeps {
  offlineAudioSupported: () => boolean;
  loadNeuralTts: () => Promise<NeuralTts>;
  /** The file's audio as the page's decoder reads it; rejects with the text people see. */
  decodeAudio: (file: Blob) => Promise<AudioBuffer>;
  mixDub: (source: AudioBuffer, lines: readonly DubGroupResult[]) => Promise<DubMix>;
  saveBlob: (name: string, blob: Blob) => void;
  saveText: (name: string, text: string) => void;
  objectUrls: { create(blob: Blob): string; revoke(url: string): void };
  /** Asks what to do with a finished dub not saved yet (the page's dialog by default). */
  ask?: (name: string) => Promise<UnsavedChoice>;
}

/** Decodes a media file's sound at `DUB_RATE`; no audio device is needed. */
export async function decodeForDub(file: Blob): Promise<AudioBuffer> {
  try {
    return await decodeAudioBuffer(file, DUB_RATE);
  } catch (error) {
    throw await undecodableMedia(file, error);
  }
}

export const PAGE_DUB_DEPS: DubDeps = {
  ...PAGE_MEDIA_RUN_DEPS,
  offlineAudioSupported: () => typeof OfflineAudioContext === "function",
  loadNeuralTts: () => loadNeuralTts(),
  decodeAudio: decodeForDub,
  mixDub: (source, lines) => mixDub(source, lines),
  saveBlob: (name, blob) => saveBlob(blob, name, document, 1000),
  saveText: (name, text) => downloadTextFile(name, text),
  objectUrls: {
    create: (blob) => URL.createObjectURL(blob),
    revoke: (url) => URL.revokeObjectURL(url),
  },
};

/** Writes the tab's markup into its panel: everything hidden or empty until it is used. */
export const DUB_VIEW_HTML = (panel: HTMLElement): void => {
  replaceChildren(
    panel,
    el(
      "div",
      { id: "dub-view" },
      mediaBar("dub", { target: "Dub into", targetName: "Dub into", run: "Dub" }),
      el("p", { id: "dub-notice", class: "hint" }),
      progressRow("dub"),
      el("div", { id: "dub-error", role: "alert" }),
      emptyState(
        "dub",
        "Dub any video into another language",
        "Pelundra transcribes the speech, translates it, speaks it in a neural voice and fits every line back onto the original timeline — all on this machine. Nothing is uploaded.",
      ),
      el("div", {
        id: "dub-groups",
        role: "log",
        "aria-label": "Dubbed lines",
        "aria-live": "polite",
      }),
      el(
        "div",
        { id: "dub-export", class: "subs-export", hidden: true },
        el("span", { id: "dub-count", class: "hint" }),
        el("audio", {
          id: "dub-audio",
          controls: true,
          hidden: true,
          "aria-label": "Dubbed audio preview",
        }),
        el(
          "div",
          { class: "subs-export-actions" },
          el("button", { id: "dub-save-wav", type: "button" }, "Save .wav"),
          el("button", { id: "dub-save-srt", type: "button" }, "Save .srt"),
        ),
      ),
    ),
  );
};

const noteChip = (text: string, warn: boolean) =>
  el("span", { class: warn ? "subs-cue-cps warn" : "subs-cue-cps", title: text }, text);

/** One dubbed line: its times, translation and transcript, then its notes and warnings. */
function lineRow(result: DubGroupResult): HTMLElement {
  const note = fitNote(result);
  return el(
    "div",
    { class: "subs-cue" },
    el("span", { class: "subs-cue-time" }, cueSpan(result.startMs, result.endMs)),
    el("span", { class: "subs-cue-text" }, el("b", {}, result.translation), el("br"), result.text),
    note === "" ? null : noteChip(note, result.warning !== undefined),
    ...result.translationWarnings.map((w) => noteChip(w, true)),
  );
}

const englishName = (flores: string) => languageByFlores(flores)?.nameEn ?? flores;

export interface DubViewHandle {
  /** Stops a running dub and releases the player's audio. */
  dispose(): void;
  /** What the shell hands dropped files to and asks about unsaved work. */
  controller: ViewController;
}

/**
 * Opens the tab over its markup. Where the page cannot decode, transcribe or render audio the
 * tab only says so.
 */
export function openDubView(
  root: ParentNode,
  options: ViewOptions,
  deps: DubDeps = PAGE_DUB_DEPS,
): DubViewHandle {
  const $ = <T extends HTMLElement = HTMLElement>(id: string) => byId<T>(id, root);
  const view = $("dub-view");
  if (!deps.mediaSpeechSupported() || !deps.offlineAudioSupported()) {
    replaceChildren(view, el("p", { class: "subs-unavailable" }, DUB_UNAVAILABLE_TEXT));
    return { dispose: () => undefined, controller: {} };
  }
  const { pick, input, fileName, target, run, cancel } = mediaBarParts("dub", root);
  const notice = $("dub-notice");
  const error = $("dub-error");
  const empty = $("dub-empty");
  const list = $("dub-groups");
  const exportRow = $("dub-export");
  const count = $("dub-count");
  const player = $<HTMLAudioElement>("dub-audio");

  let file: File | null = null;
  let results: DubGroupResult[] = [];
  // The finished mix as a WAV file, for the player and for Save .wav.
  let wav: Blob | null = null;
  let detected: string | null = null;
  // The language of the finished mix, for naming its files; the picker may have moved on since.
  let dubbedTo: string | null = null;
  let controller: AbortController | null = null;
  let playerUrl: string | null = null;
  // Set while the notice finds no voice for the target: there is nothing to dub with.
  let noVoice = false;
  // A new file makes a running run's results stale: it stops writing into the view.
  let generation = 0;
  // Only the latest notice check writes the notice.
  let noticeCheck = 0;
  // Whether the finished dub has been saved (as a track or as lines); a new one is not.
  let saved = false;

  fillLanguageOptions(target);
  target.value = DEFAULT_TARGET;

  const key = deps.chooseSpeechModel();

  const setError = (text: string) => {
    error.textContent = text;
  };
  const setProgress = progressSetter($("dub-progress"), $("dub-bar"), $("dub-label"));
  const refreshRun = () => {
    run.disabled = file === null || controller !== null || noVoice;
  };
  const refreshEmpty = () => {
    empty.hidden = fileName.textContent !== "" || results.length > 0;
  };
  const render = () => {
    replaceChildren(list, ...results.map(lineRow));
    list.scrollTop = list.scrollHeight;
    refreshEmpty();
  };
  const releasePlayer = () => {
    player.pause?.();
    player.removeAttribute("src");
    player.hidden = true;
    if (playerUrl !== null) deps.objectUrls.revoke(playerUrl);
    playerUrl = null;
  };

  const updateNotice = async (): Promise<void> => {
    const mine = ++noticeCheck;
    const to = target.value;
    if (file === null) {
      notice.textContent = "";
      return;
    }
    const modelState = await deps.speechModelState(key).catch(() => "absent" as const);
    const needs: { speechModelMB?: number; voiceMB?: number } = {};
    if (modelState !== "installed") needs.speechModelMB = SPEECH_MODELS[key].approxMB;
    let missingVoice = false;
    const tts = await deps.loadNeuralTts().catch(() => null);
    if (tts) {
      const voice = tts.voicesFor(to)[0];
      if (!voice) {
        missingVoice = true;
      } else {
        const state = await tts.state(voice.id).catch(() => "absent" as const);
        if (state !== "installed") needs.voiceMB = voice.sizeMB;
      }
    }
    if (mine !== noticeCheck) return;
    noVoice = missingVoice;
    notice.textContent = missingVoice
      ? `No on-device neural voice ships for ${englishName(to)} yet — pick another language.`
      : downloadNotice(needs);
    refreshRun();
  };

  const unsavedChanged = () => options.shell?.unsavedChanged?.();
  const forgetMix = () => {
    wav = null;
    saved = false;
    unsavedChanged();
  };

  const setFile = (next: File | null) => {
    generation++;
    controller?.abort();
    controller = null;
    file = next;
    fileName.textContent = next?.name ?? "";
    results = [];
    forgetMix();
    detected = null;
    dubbedTo = null;
    cancel.hidden = true;
    exportRow.hidden = true;
    releasePlayer();
    render();
    setError("");
    setProgress(0, "");
    refreshRun();
    void updateNotice();
    if (next && isMediaTooLarge(next.size)) refuseFile(next.name, next.size);
  };
  // A file too large to read: the tab keeps none, and says how large a file can be.
  const refuseFile = (name: string, size: number) => {
    setFile(null);
    setError(mediaTooLargeText(name, size));
  };

  const showMix = (done: DubMix) => {
    releasePlayer();
    const bytes = encodeWav16(done.channels, done.sampleRate);
    wav = new Blob([bytes as BlobPart], { type: "audio/wav" });
    playerUrl = deps.objectUrls.create(wav);
    player.src = playerUrl;
    player.hidden = false;
    count.textContent = dubCount(results.length, done.durationMs);
    exportRow.hidden = false;
    unsavedChanged();
  };

  const startRun = async (): Promise<void> => {
    const media = file;
    if (!media || controller) return;
    const mine = generation;
    const own = new AbortController();
    controller = own;
    const signal = own.signal;
    const current = () => mine === generation && !signal.aborted;
    const to = target.value;
    refreshRun();
    cancel.hidden = false;
    exportRow.hidden = true;
    setError("");
    results = [];
    forgetMix();
    dubbedTo = null;
    releasePlayer();
    render();
    try {
      const modelState = await deps.speechModelState(key).catch(() => "absent");
      throwIfAborted(signal);
      if (modelState !== "installed") {
        await unlessAborted(
          deps
            .installSpeechModel(key, (text, fraction) => {
              if (current()) setProgress(fraction * 15, text);
            })
            .catch((e: unknown) => {
              if (isAbortError(e)) throw e;
              console.error("[stt] model install failed:", installFailureReason(e));
              throw new Error(speechModelInstallText(e));
            }),
          signal,
        );
      }
      throwIfAborted(signal);

      let tts: NeuralTts;
      try {
        tts = await deps.loadNeuralTts();
      } catch (e) {
        throw e instanceof DubTtsUnavailableError
          ? new Error(`The neural voice engine could not start: ${e.message}`)
          : e;
      }
      throwIfAborted(signal);
      const voice = tts.voicesFor(to)[0];
      if (!voice) {
        throw new Error(
          `No on-device neural voice ships for ${englishName(to)} yet — dubbing needs one.`,
        );
      }
      const voiceState = await tts.state(voice.id).catch(() => "absent");
      throwIfAborted(signal);
      if (voiceState !== "installed") {
        setProgress(15, `Downloading the ${voice.sizeMB} MB voice…`);
        await tts
          .install(
            voice.id,
            (p) => {
              if (current()) setProgress(15 + 0.1 * p, `Downloading the voice… ${Math.round(p)}%`);
            },
            signal,
          )
          .catch((e: unknown) => {
            const broken = asDownloadFailure(e);
            const webPage = !broken && answeredWithWebPage(e);
            if (!broken && !webPage) throw e;
            console.error("[tts] voice install failed:", installFailureReason(e));
            throw new Error(broken ? VOICE_DOWNLOAD_FAILED : VOICE_WEB_PAGE);
          });
      }
      throwIfAborted(signal);

      setProgress(25, READING_AUDIO_LABEL);
      let source: AudioBuffer | null = await unlessAborted(deps.decodeAudio(media), signal);

      const from = detected ?? "auto";
      let glossary: Promise<readonly GlossaryEntry[]> | null = null;
      const result = await dubMedia(
        media,
        {
          // The sound decoded for the mix serves the recognizer too: the file is decoded once.
          transcribe: (blob, o) =>
            deps.transcribeMedia(blob, { ...o, model: key, ...(source ? { audio: source } : {}) }),
          translate: async (text, lineSignal) => {
            glossary ??= deps.glossaryForRun(from, to);
            return translateLine(deps, options, text, {
              source: from,
              target: to,
              glossary: await glossary,
              ...(lineSignal ? { signal: lineSignal } : {}),
            });
          },
          tts,
          voiceId: voice.id,
          // No line is placed past the end of the sound.
          segmentsToCues: (segments) =>
            segmentsToCues(segments, { mediaEndMs: Math.round(source!.duration * 1000) }),
        },
        {
          signal,
          mediaDurationMs: Math.round(source.duration * 1000),
          progress: {
            onTranscribe: (pct) => {
              if (current()) setProgress(25 + 0.2 * pct, `Transcribing… ${Math.round(pct)}%`);
            },
            onGroups: (groups) => {
              if (current()) setProgress(45, linesToDub(groups.length));
            },
            onGroupDone: (line) => {
              if (!current()) return;
              results = [...results.filter((r) => r.index !== line.index), line].sort(
                (a, b) => a.index - b.index,
              );
              render();
              setProgress(45, "");
            },
          },
        },
      );
      throwIfAborted(signal);
      detected = whisperToFlores(result.language);
      results = result.groups;
      render();
      // Nothing heard, nothing to dub: no silent track is offered.
      if (results.length === 0) throw new Error(NO_SPEECH_TEXT);
      setProgress(92, "Mixing…");
      const done = await unlessAborted(deps.mixDub(source, result.groups), signal);
      source = null;
      throwIfAborted(signal);
      dubbedTo = to;
      showMix(done);
      setProgress(100, "Done");
    } catch (e) {
      if (mine !== generation) return;
      if (isAbortError(e)) {
        setError(CANCELLED_TEXT);
      } else {
        logMediaFailure("[dub] the dub failed:", e);
        setError(errorMessage(e) || FAILED_TEXT);
      }
      setProgress(0, "");
    } finally {
      if (controller === own) {
        controller = null;
        cancel.hidden = true;
        refreshRun();
        // The run may have installed what the notice named.
        void updateNotice();
      }
    }
  };

  // Both files are named after the language the dub was made in, whatever the picker shows now.
  const saves = watchSaves(
    options.services?.onEvent ?? (() => new Promise(() => undefined)),
    setError,
  );
  const kept = async (name: string, start: () => void): Promise<boolean> => {
    const mix = wav;
    const done = await saves.save(start, name);
    if (done && mix !== null && mix === wav) {
      saved = true;
      unsavedChanged();
    }
    return done;
  };
  const saveWav = async (): Promise<boolean> => {
    const mix = wav;
    if (!mix || !file || !dubbedTo) return false;
    const name = dubFileName(file.name, dubbedTo, "wav");
    return kept(name, () => deps.saveBlob(name, mix));
  };
  const saveSrt = async (): Promise<boolean> => {
    if (!wav || !file || !dubbedTo || results.length === 0) return false;
    const lines = results.map((r) => ({ text: r.translation, startMs: r.startMs, endMs: r.endMs }));
    const name = dubFileName(file.name, dubbedTo, "srt");
    return kept(name, () => deps.saveText(name, writeSrt(lines)));
  };
  const unsaved = (): UnsavedWork | null =>
    wav && file && dubbedTo && !saved
      ? { name: dubFileName(file.name, dubbedTo, "wav"), save: saveWav }
      : null;
  // A finished dub not saved yet is not dropped without asking.
  const guard = unsavedGuard(unsaved, deps.ask);
  const take = (next: File | null) => guard(() => setFile(next));

  wireFilePicker(pick, input, take);
  target.addEventListener("change", () => void updateNotice());
  run.addEventListener("click", () => void startRun());
  cancel.addEventListener("click", () => controller?.abort());
  $("dub-save-wav").addEventListener("click", () => void saveWav());
  $("dub-save-srt").addEventListener("click", () => void saveSrt());

  return {
    controller: {
      accept: take,
      refuse: (name, size) => guard(() => refuseFile(name, size)),
      unsaved,
    },
    dispose: () => {
      generation++;
      controller?.abort();
      controller = null;
      releasePlayer();
    },
  };
}

/** Opens the tab for the shell; the player's audio is released when the page goes away. */
export function initDubView(
  root: ParentNode,
  options: ViewOptions,
  deps?: DubDeps,
): ViewController {
  const handle = openDubView(root, options, deps);
  globalThis.addEventListener?.("pagehide", () => handle.dispose(), { once: true });
  return handle.controller;
}

/** The tab as the shell plugs it in: it takes dropped audio and video while it shows. */
export const dubView: TabView = {
  template: DUB_VIEW_HTML,
  init: (panel, options) => initDubView(panel, options),
};
