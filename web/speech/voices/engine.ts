// What a loaded voice is to the service, and what an engine loader is given.

import type { NeuralVoice } from "./catalog";
import type { VoiceCacheAdapter } from "./cache-adapter";
import type { VoiceRuntime } from "./runtime";

export type VoiceBackend = "webgpu" | "wasm" | "cpu";

export interface SpeechAudio {
  /** Mono samples. */
  audio: Float32Array;
  sampleRate: number;
}

export interface VoiceEngine {
  backend: VoiceBackend;
  synthesize(text: string): Promise<SpeechAudio>;
}

/** How MMS voices load (the multilingual pack ignores these). */
export interface MmsLoadOptions {
  /** Try the GPU first when the page offers a WebGPU adapter. */
  preferWebgpu?: boolean;
  /** How long the GPU warm-up may take; WEBGPU_WARMUP_TIMEOUT_MS by default. */
  webgpuWarmupMs?: number;
  onBackend?: (backend: VoiceBackend) => void;
  /** Why the GPU was given up for the CPU. */
  onFallback?: (reason: string) => void;
}

export interface EngineContext {
  voice: NeuralVoice;
  /** The voice's cache object: the engine's files come from it and are stored through it. */
  cache: VoiceCacheAdapter;
  signal?: AbortSignal | undefined;
  load: MmsLoadOptions;
  runtime: VoiceRuntime;
}

export type EngineLoader = (context: EngineContext) => Promise<VoiceEngine>;

export const WEBGPU_WARMUP_TIMEOUT_MS = 20_000;
