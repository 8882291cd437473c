// Speech recognition as the views use it. Views import from here, not from the modules behind it.

export { makeAbortError, throwIfAborted, isAbortError } from "./abort";
export { SPEECH_MODELS, chooseSpeechModel, type SpeechModel, type SpeechModelKey } from "./models";
export type { ModelManifest, SpeechModelState } from "./manifest";
export type { SpeechModelStore } from "./store";
export { installSpeechModel, speechModelState, type SpeechProgress } from "./loader";
export { whisperToFlores } from "./language";
export {
  transcribeMedia,
  installMediaSpeechModel,
  type SpeechSegment,
  type MediaProgress,
  type TranscribeMediaOptions,
} from "./transcribe";
export {
  startRecording,
  micSupported,
  hasAudioInput,
  mediaSpeechSupported,
  type RecordingSession,
} from "./record";
export {
  micPressAction,
  micReleaseAction,
  type MicState,
  type MicPressAction,
  type MicReleaseAction,
} from "./mic";
