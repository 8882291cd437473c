// On-device neural voices, loaded as their own module by the views that speak. Views import from
// here, not from the modules behind it.

export {
  CATALOG,
  PROVIDER_SPEED,
  VOICE_ALIASES,
  fastestVoiceFor,
  fromFlores,
  voicesForLang,
  type NeuralVoice,
  type VoiceProvider,
} from "./catalog";
export {
  WEBGPU_WARMUP_TIMEOUT_MS,
  type EngineLoader,
  type MmsLoadOptions,
  type SpeechAudio,
  type VoiceBackend,
  type VoiceEngine,
} from "./engine";
export { ortWasmProxy, ttsWasmThreads } from "./runtime";
export { createNeuralTts, type NeuralTts, type NeuralTtsOptions } from "./service";
export type { VoiceState } from "./state";
export { opfsVoiceStorage, type VoiceStorage } from "./storage";
