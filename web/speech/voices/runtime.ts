// What the voice engines reach outside themselves: the speech library, ONNX Runtime, the network,
// the navigator and chance. Tests replace parts of it.

import { modelHubAddress } from "../hub";
import {
  ORT_ASSET_DIR,
  ORT_FACTORY,
  ORT_WASM,
  wasmThreads,
  type SpeechLibraryEnv,
} from "../runtime";

/** What the library's text-to-speech pipeline returns for one text. */
export interface RawSpeech {
  audio: Float32Array;
  sampling_rate: number;
}

export interface TtsPipeline {
  (text: string): Promise<RawSpeech>;
  dispose?: () => Promise<unknown>;
}

export interface VoiceLibrary {
  env: SpeechLibraryEnv;
  pipeline(
    task: "text-to-speech",
    model: string,
    options: { dtype: string; device: string },
  ): Promise<TtsPipeline>;
}

export type VoiceNavigator = {
  hardwareConcurrency?: number;
  gpu?: { requestAdapter(): Promise<unknown> } | null;
};

export interface VoiceRuntime {
  importLibrary: () => Promise<VoiceLibrary>;
  /** ONNX Runtime Web: the same copy as the library's in the page build. */
  importOrt: () => Promise<unknown>;
  fetch: (url: string, init?: RequestInit) => Promise<Response>;
  /** The model hub's address (with a trailing slash), read at each load. */
  modelHub: () => string;
  navigator: VoiceNavigator | undefined;
  /** The page's origin, against which our copy of the runtime's WebAssembly is addressed. */
  origin: string | undefined;
  /** A page (rather than a worker or Node): engines run on "wasm" there, on "cpu" otherwise. */
  hasWindow: boolean;
  /** Whether ONNX Runtime's WebAssembly should run in its own proxy worker. */
  proxy: boolean;
  sharedMemory: boolean;
  /** Uniform in [0, 1): the noise of the denoising loop. */
  random: () => number;
  setTimeout: (fn: () => void, ms: number) => unknown;
  clearTimeout: (id: unknown) => void;
}

/** Threads for ONNX Runtime's WebAssembly: one core left free, between 2 and 4. */
export const ttsWasmThreads = (cores?: number | null): number => wasmThreads(cores);

/** The runtime needs its own proxy worker unless the caller already runs us in a worker. */
export function ortWasmProxy({ callerOwnsWorker }: { callerOwnsWorker?: boolean } = {}): boolean {
  return !callerOwnsWorker;
}

export function pageVoiceRuntime(): VoiceRuntime {
  const g = globalThis as {
    navigator?: VoiceNavigator;
    location?: { origin?: string };
    window?: unknown;
  };
  const hasWindow = typeof g.window !== "undefined";
  return {
    importLibrary: async () =>
      (await import("@huggingface/transformers")) as unknown as VoiceLibrary,
    importOrt: () => import("onnxruntime-web/webgpu"),
    fetch: (url, init) => globalThis.fetch(url, init),
    modelHub: () => modelHubAddress(),
    navigator: g.navigator,
    origin: g.location?.origin,
    hasWindow,
    // The page keeps the runtime on its own thread pool, with the same settings as the speech
    // models, which share this runtime (see the speech loader on why they are not proxied).
    proxy: false,
    sharedMemory: typeof SharedArrayBuffer !== "undefined",
    random: Math.random,
    setTimeout: (fn, ms) => globalThis.setTimeout(fn, ms),
    clearTimeout: (id) => globalThis.clearTimeout(id as ReturnType<typeof setTimeout>),
  };
}

interface WasmEnv {
  wasmPaths?: string | { mjs?: string; wasm?: string };
}

/**
 * Points ONNX Runtime at our own copy of its WebAssembly files (the library's default is a
 * public script CDN, which would make voices fail offline). Threads and proxying stay as set.
 */
export function serveRuntimeLocally(wasm: WasmEnv | undefined, origin: string | undefined): void {
  if (!wasm || !origin || origin === "null" || !/^[a-z][a-z0-9+.-]*:/i.test(origin)) return;
  wasm.wasmPaths = {
    mjs: new URL(ORT_ASSET_DIR + ORT_FACTORY, origin).href,
    wasm: new URL(ORT_ASSET_DIR + ORT_WASM, origin).href,
  };
}
