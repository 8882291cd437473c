// The speech library (transformers.js on ONNX Runtime Web) as this application uses it: loaded as
// its own script module on first use, with the WebAssembly runtime served from our own pages so
// that speech works offline once a model is installed.

/** What one run of the speech recognition pipeline returns. */
export interface AsrChunk {
  text?: string;
  timestamp?: [number | null | undefined, number | null | undefined] | null;
  language?: string | null;
}
export interface AsrResult {
  text?: string;
  chunks?: AsrChunk[];
  language?: string | null;
}

export interface AsrOptions {
  task?: "transcribe";
  language?: string;
  return_language?: boolean;
  return_timestamps?: boolean;
  chunk_length_s?: number;
  stride_length_s?: number;
}

/** The parts of the library's Whisper pipeline that this module reaches into. */
export interface AsrPipeline {
  (audio: Float32Array, options?: AsrOptions): Promise<AsrResult | AsrResult[]>;
  dispose?: () => Promise<unknown>;
  model?: {
    (
      inputs: Record<string, unknown>,
    ): Promise<{ logits?: { data: ArrayLike<number>; dims: number[] } }>;
    generation_config?: {
      decoder_start_token_id?: number;
      lang_to_id?: Record<string, number> | null;
      is_multilingual?: boolean | null;
    };
  };
  processor?: (audio: Float32Array) => Promise<{ input_features: unknown }>;
}

export interface LibraryCacheLike {
  match(request: string | Request): Promise<Response | undefined>;
  put(request: string | Request, response: Response): Promise<void>;
}

export interface SpeechLibraryEnv {
  allowLocalModels: boolean;
  allowRemoteModels?: boolean;
  useBrowserCache: boolean;
  useCustomCache: boolean;
  customCache: LibraryCacheLike | null;
  useWasmCache?: boolean;
  remoteHost?: string;
  fetch?: (input: string | URL | Request, init?: RequestInit) => Promise<Response>;
  backends: {
    onnx?: {
      wasm?: {
        numThreads?: number;
        proxy?: boolean;
        wasmPaths?: string | { mjs?: string; wasm?: string };
      };
    };
  };
}

export interface SpeechLibrary {
  env: SpeechLibraryEnv;
  pipeline(
    task: "automatic-speech-recognition",
    model: string,
    options: { dtype: string; device: string },
  ): Promise<AsrPipeline>;
  Tensor: new (type: "int64", data: BigInt64Array, dims: number[]) => unknown;
}

/** The library's own module, loaded once on first use. */
export async function importSpeechLibrary(): Promise<SpeechLibrary> {
  return (await import("@huggingface/transformers")) as unknown as SpeechLibrary;
}

/** Where the page build puts ONNX Runtime's WebAssembly files (see vite.config.ts). */
export const ORT_ASSET_DIR = "/ort/";
export const ORT_WASM = "ort-wasm-simd-threaded.asyncify.wasm";
export const ORT_FACTORY = "ort-wasm-simd-threaded.asyncify.mjs";

/** Threads for the WebAssembly backend: one fewer than the cores, between 2 and 4. */
export function wasmThreads(hardwareConcurrency: unknown): number {
  const n =
    typeof hardwareConcurrency === "number" && hardwareConcurrency > 0 ? hardwareConcurrency : 4;
  return Math.max(2, Math.min(4, n - 1));
}

/**
 * Points the runtime at our own copy of its WebAssembly files and sets its threads. The page is
 * never cross-origin isolated on our scheme, so the runtime would probe itself down to one
 * thread; it is told the count instead (threads need SharedArrayBuffer, which the desktop layer
 * switches on). Without shared memory a thread count above one would only earn a warning.
 */
export function configureWasm(
  env: SpeechLibraryEnv,
  page: { origin?: string; hardwareConcurrency?: unknown; sharedMemory?: boolean; proxy?: boolean },
): void {
  const wasm = env.backends.onnx?.wasm;
  if (!wasm) return;
  if (page.origin && /^[a-z][a-z0-9+.-]*:/i.test(page.origin) && page.origin !== "null") {
    wasm.wasmPaths = {
      mjs: new URL(ORT_ASSET_DIR + ORT_FACTORY, page.origin).href,
      wasm: new URL(ORT_ASSET_DIR + ORT_WASM, page.origin).href,
    };
  }
  wasm.numThreads = page.sharedMemory === false ? 1 : wasmThreads(page.hardwareConcurrency);
  wasm.proxy = page.proxy ?? false;
  // The library would copy the runtime into Cache Storage, which refuses our scheme's addresses.
  env.useWasmCache = false;
}
