// Microphone recording, transcribed on the device when it stops.

import { decodeSpeechAudio, audioDecodingSupported } from "./audio";
import { getSpeechPipeline, hasSpeechStorage, type SpeechProgress } from "./loader";
import { chooseSpeechModel, type SpeechModelKey } from "./models";
import { transcribeClip } from "./transcribe";

export interface RecordingSession {
  /** Ends the recording and releases the microphone; nothing is transcribed. */
  cancel(): void;
  /** Ends the recording, releases the microphone and transcribes what was recorded. */
  stop(): Promise<{ text: string; detectedFlores: string | null }>;
}

/** What a recording needs of the page; tests pass their own. */
export interface RecordingPlatform {
  getUserMedia: (constraints: MediaStreamConstraints) => Promise<MediaStream>;
  MediaRecorder: new (stream: MediaStream) => MediaRecorder;
}

function pageRecording(): RecordingPlatform {
  const devices = globalThis.navigator?.mediaDevices;
  return {
    getUserMedia: (c) => devices.getUserMedia(c),
    MediaRecorder: globalThis.MediaRecorder,
  };
}

const TRANSCRIBING_LABEL = "Transcribing on your device…";

// How long `stop` waits for the final data of a recorder that had already ended by itself (the
// microphone went away); its stop event is normally queued by then, but need not come.
const ENDED_RECORDER_GRACE_MS = 500;

export function micSupported(): boolean {
  return (
    typeof globalThis.navigator?.mediaDevices?.getUserMedia === "function" &&
    hasSpeechStorage() &&
    typeof WebAssembly !== "undefined"
  );
}

/**
 * Whether the device has an input for sound. Before any recording the web view lists at most one
 * device of each kind, without names, yet lists none where there is none. Where the list cannot
 * be read this answers true, and the recording's start tells.
 */
export async function hasAudioInput(): Promise<boolean> {
  const devices = globalThis.navigator?.mediaDevices;
  if (typeof devices?.enumerateDevices !== "function") return true;
  try {
    return (await devices.enumerateDevices()).some((d) => d.kind === "audioinput");
  } catch {
    return true;
  }
}

export function mediaSpeechSupported(): boolean {
  return audioDecodingSupported() && hasSpeechStorage() && typeof WebAssembly !== "undefined";
}

/**
 * Starts recording from the microphone (a refusal rejects) and loading the model at the same time;
 * a load failure surfaces at `stop`.
 */
export async function startRecording(
  languageBcp47?: string,
  onProgress: SpeechProgress = () => undefined,
  key: SpeechModelKey = chooseSpeechModel(),
  platform: RecordingPlatform = pageRecording(),
): Promise<RecordingSession> {
  const model = getSpeechPipeline(key, onProgress);
  model.catch(() => undefined); // surfaces at stop; not an unhandled rejection meanwhile
  const stream = await platform.getUserMedia({ audio: true });
  const recorder = new platform.MediaRecorder(stream);
  const chunks: Blob[] = [];
  let stopped = false;
  const stoppedEvent = new Promise<void>((resolve) => {
    recorder.addEventListener("stop", () => {
      stopped = true;
      resolve();
    });
  });
  recorder.addEventListener("dataavailable", (e: BlobEvent) => {
    if (e.data && e.data.size > 0) chunks.push(e.data);
  });
  const release = () => {
    for (const track of stream.getTracks()) track.stop();
  };
  recorder.start();

  return {
    cancel() {
      try {
        recorder.stop();
      } catch {
        // Already inactive.
      }
      release();
    },
    async stop() {
      if (recorder.state !== "inactive") {
        recorder.stop();
        await stoppedEvent;
      } else if (!stopped) {
        await Promise.race([
          stoppedEvent,
          new Promise((r) => setTimeout(r, ENDED_RECORDER_GRACE_MS)),
        ]);
      }
      release();
      if (chunks.length === 0) return { text: "", detectedFlores: null };
      onProgress(TRANSCRIBING_LABEL, 0.95);
      const blob = new Blob(chunks, { type: chunks[0]?.type || "audio/webm" });
      const audio = await decodeSpeechAudio(blob, false);
      await model;
      const result = await transcribeClip(audio, languageBcp47, onProgress, key);
      onProgress("", 1);
      return result;
    },
  };
}
