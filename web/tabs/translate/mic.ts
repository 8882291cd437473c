// The Translate tab's microphone: a click toggles recording, a hold of 600 ms or more records
// until release; the recording is transcribed on this device into the text box and translated.
// Without the speech model, a press offers its one-time install.

import {
  SPEECH_MODELS,
  chooseSpeechModel,
  hasAudioInput,
  installSpeechModel,
  micPressAction,
  micReleaseAction,
  micSupported,
  speechModelState,
  startRecording,
  type MicPressAction,
  type MicState,
  type RecordingSession,
  type SpeechModelKey,
} from "../../speech/index";
import { floresToBcp47 } from "../../pipeline/index";
import { installFailureReason } from "../../speech/hub";
import { openPrompt, type Prompt } from "../../ui/dialog";
import { byId } from "../../ui/dom";
import { errorMessage } from "../../ui/errors";
import type { Clock } from "../../ui/view";
import { explainDownloadError } from "../../ui/explain";
import { speechModelInstallText } from "../../ui/media-tab";

/** The speech library calls the microphone makes; tests pass their own. */
export interface MicLibrary {
  micSupported(): boolean;
  /** Whether the device has an input for sound at all. */
  hasAudioInput(): Promise<boolean>;
  chooseSpeechModel(): SpeechModelKey;
  speechModelState(key: SpeechModelKey): Promise<string>;
  startRecording(
    languageBcp47: string | undefined,
    onProgress: (label: string, fraction: number) => void,
    key: SpeechModelKey,
  ): Promise<RecordingSession>;
  installSpeechModel(
    key: SpeechModelKey,
    onProgress: (label: string, fraction: number) => void,
  ): Promise<void>;
}

export const pageMicLibrary: MicLibrary = {
  micSupported,
  hasAudioInput,
  chooseSpeechModel: () => chooseSpeechModel(),
  speechModelState,
  startRecording: (language, onProgress, key) => startRecording(language, onProgress, key),
  installSpeechModel,
};

/** What the microphone does to the rest of the tab. */
export interface MicTab {
  /** `#from`'s value. */
  source(): string;
  /** Picks a detected source language (only while the picker is on automatic). */
  setSource(code: string): void;
  /** The text in `#input`. */
  inputText(): string;
  /** Replaces the text in `#input` as an edit would. */
  setInput(text: string): void;
  runTranslateView(): void;
  setError(text: string): void;
}

export interface MicDeps {
  root: ParentNode;
  tab: MicTab;
  clock: Clock;
  library?: MicLibrary;
  log?: (...args: unknown[]) => void;
}

export interface MicInput {
  /** Shows the button when the page can record, then reads whether the model is installed. */
  initMic(): Promise<void>;
  /** The state, for tests and the tab. */
  readonly state: MicState;
}

const READY_NOTE_MS = 5000;

const LOOKS: Record<MicState, { text: string; label: string; title: string }> = {
  recording: {
    text: "◼",
    label: "Stop and transcribe",
    title: "Listening — release or click to transcribe",
  },
  transcribing: {
    text: "⏳",
    label: "Transcribing on this device",
    title: "Transcribing on this device…",
  },
  idle: {
    text: "🎤",
    label: "Start voice input",
    title: "Voice input (on-device) — click to toggle, hold to talk",
  },
};

/** What the tab says where the device has no input for sound. */
export const NO_MICROPHONE_TEXT = "No microphone was found on this device.";

/** The sentence for a microphone that could not start, by the error's name. */
export function micStartErrorText(error: unknown): string {
  const name = (error as { name?: unknown } | null)?.name;
  if (name === "NotAllowedError" || name === "SecurityError") {
    return "Microphone access was blocked — allow the microphone for Pelundra in your system settings, then try again.";
  }
  // WebKit turns down a request for audio on a machine without any input device as a constraint
  // no device meets, although the request asks for nothing but audio.
  if (name === "NotFoundError" || name === "OverconstrainedError") return NO_MICROPHONE_TEXT;
  return `Voice input could not start: ${errorMessage(error)}`;
}

/** Wires `#mic`, its status and the install card. */
export function createMicInput(deps: MicDeps): MicInput {
  const { root, tab, clock } = deps;
  const library = deps.library ?? pageMicLibrary;
  const log = deps.log ?? ((...args: unknown[]) => console.error(...args));
  const mic = byId<HTMLButtonElement>("mic", root);
  const status = byId("stt-status", root);
  const card = byId("stt-install", root);
  const installButton = byId<HTMLButtonElement>("stt-install-btn", root);
  const installStatus = byId("stt-install-status", root);

  const modelId = library.chooseSpeechModel();
  const model = SPEECH_MODELS[modelId];
  byId("stt-install-copy", root).textContent =
    `Voice input runs on this device: a one-time ~${model.approxMB} MB download of the ${model.uiLabel} speech model. After that, your audio never leaves this machine. It transcribes after you stop talking (a few seconds on this CPU).`;
  installButton.textContent = `Install voice input (~${model.approxMB} MB)`;

  let micState: MicState = "idle";
  let micInstalled = false;
  let session: RecordingSession | null = null;
  let pressedAt = 0;
  let pendingStop = false;

  function renderMic(): void {
    const look = LOOKS[micState];
    mic.classList.toggle("recording", micState === "recording");
    mic.setAttribute("aria-pressed", String(micState === "recording"));
    if (micState === "transcribing") mic.setAttribute("aria-busy", "true");
    else mic.removeAttribute("aria-busy");
    mic.textContent = look.text;
    mic.setAttribute("aria-label", look.label);
    mic.title = look.title;
  }

  function setMicStatus(text: string): void {
    status.textContent = text;
    status.classList.toggle("visible", text !== "");
  }

  function applyMicAction(action: MicPressAction): void {
    if (action === "record") void startMicRecording();
    else if (action === "stopAndTranscribe") void stopMicAndTranscribe();
    else if (action === "offerInstall") void offerInstallUnlessThere();
  }

  // The model may have been installed since the tab started (the Subtitles and Dub tabs install
  // the same one): a press then records with it instead of offering it again. A device without
  // a microphone is told so before it is offered a download it could not use.
  let checking = false;
  async function offerInstallUnlessThere(): Promise<void> {
    if (checking) return;
    checking = true;
    const state = await library.speechModelState(modelId).catch(() => "absent");
    const microphone = state === "installed" || (await library.hasAudioInput());
    checking = false;
    if (!microphone) {
      tab.setError(NO_MICROPHONE_TEXT);
      return;
    }
    if (state !== "installed") return offerInstall();
    micInstalled = true;
    if (micState === "idle") await startMicRecording();
  }

  // The install card, while it shows; Escape and Cancel close it.
  let offer: Prompt | null = null;
  function offerInstall(): void {
    if (offer?.isOpen) return;
    card.classList.add("visible");
    offer = openPrompt({
      element: card,
      hide: () => card.classList.remove("visible"),
      fallback: () => mic,
    });
  }
  const closeOffer = () => offer?.close();

  async function startMicRecording(): Promise<void> {
    micState = "recording";
    pendingStop = false;
    renderMic();
    tab.setError("");
    // The model starts loading with the recording and goes on when the microphone is refused:
    // its progress then belongs to no recording and is not shown beside the refusal.
    let refused = false;
    try {
      const source = tab.source();
      const language = source === "auto" ? undefined : floresToBcp47(source);
      const progress = (label: string) => {
        if (!refused) setMicStatus(label);
      };
      session = await library.startRecording(language, progress, modelId);
    } catch (e) {
      refused = true;
      micState = "idle";
      session = null;
      renderMic();
      setMicStatus("");
      tab.setError(micStartErrorText(e));
      return;
    }
    if (pendingStop) {
      pendingStop = false;
      await stopMicAndTranscribe();
    }
  }

  async function stopMicAndTranscribe(): Promise<void> {
    if (!session) {
      // Released before the recorder had started: stop as soon as it has.
      if (micState === "recording") pendingStop = true;
      return;
    }
    const current = session;
    session = null;
    micState = "transcribing";
    renderMic();
    setMicStatus("Transcribing on this device…");
    try {
      const result = await current.stop();
      micInstalled = true;
      if (result.detectedFlores && tab.source() === "auto") tab.setSource(result.detectedFlores);
      const said = result.text.trim();
      if (said !== "") {
        const input = tab.inputText();
        tab.setInput(input.trim() !== "" ? `${input.trimEnd()} ${said}` : said);
        tab.runTranslateView();
      } else {
        tab.setError("No speech was detected — nothing was transcribed.");
      }
    } catch (e) {
      const message = errorMessage(e);
      log("[stt] transcription failed:", message);
      tab.setError(`On-device transcription failed. ${explainDownloadError(message).fix}`);
    } finally {
      micState = "idle";
      renderMic();
      setMicStatus("");
    }
  }

  async function installVoiceInput(): Promise<void> {
    installButton.disabled = true;
    installStatus.textContent = "Starting download…";
    try {
      await library.installSpeechModel(modelId, (label, fraction) => {
        installStatus.textContent = label ? `${label} ${Math.round(fraction * 100)}%` : "";
      });
      micInstalled = true;
      closeOffer();
      installStatus.textContent = "";
      setMicStatus("Voice input is ready — press the mic and talk.");
      clock.setTimeout(() => {
        if (micState === "idle") setMicStatus("");
      }, READY_NOTE_MS);
    } catch (e) {
      log("[stt] model install failed:", installFailureReason(e));
      installStatus.textContent = speechModelInstallText(e);
    } finally {
      installButton.disabled = false;
    }
  }

  mic.addEventListener("pointerdown", (e) => {
    if (e.button !== 0) return;
    e.preventDefault();
    try {
      mic.setPointerCapture(e.pointerId);
    } catch {
      // A pointer that cannot be captured still presses the button.
    }
    pressedAt = clock.now();
    applyMicAction(micPressAction(micState, micInstalled));
  });
  mic.addEventListener("pointerup", () => {
    applyMicAction(micReleaseAction(micState, clock.now() - pressedAt));
  });
  mic.addEventListener("keydown", (e) => {
    if (e.key !== "Enter" && e.key !== " ") return;
    e.preventDefault();
    applyMicAction(micPressAction(micState, micInstalled));
  });
  installButton.addEventListener("click", () => void installVoiceInput());
  byId("stt-install-cancel", root).addEventListener("click", closeOffer);

  return {
    async initMic() {
      if (!library.micSupported()) return;
      mic.classList.add("visible");
      renderMic();
      try {
        micInstalled = (await library.speechModelState(modelId)) === "installed";
      } catch {
        micInstalled = false;
      }
    },
    get state() {
      return micState;
    },
  };
}
