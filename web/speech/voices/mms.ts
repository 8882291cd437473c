// One-language voices through the speech library's text-to-speech pipeline: on the GPU when asked
// for and it warms up in time, else on the CPU with the 8-bit weights first.

import { isAbortError, makeAbortError, throwIfAborted } from "../abort";
import { isWebPage, webPageMessage } from "../cache-adapter";
import { asDownloadFailure, downloadFetch } from "../hub";
import { belongsToModel } from "../manifest";
import { configureWasm, type LibraryCacheLike, type SpeechLibraryEnv } from "../runtime";
import { hideWebGpu, revealWebGpu } from "../webgpu";
import {
  WEBGPU_WARMUP_TIMEOUT_MS,
  type EngineContext,
  type VoiceBackend,
  type VoiceEngine,
} from "./engine";
import { ortWasmProxy, type TtsPipeline, type VoiceLibrary } from "./runtime";
import { voiceFileName } from "./state";

export const WARMUP_TEXT = "hello";
const CPU_DTYPES = ["q8", "fp32"] as const;

const usable = (cache: unknown): cache is LibraryCacheLike =>
  !!cache &&
  typeof (cache as LibraryCacheLike).match === "function" &&
  typeof (cache as LibraryCacheLike).put === "function";

// Cache objects made for voice loads, with the cache each fell back to, so that a later load
// falls back to the cache that was there before voices came along rather than a stale adapter.
const ownCaches = new WeakMap<object, LibraryCacheLike | null>();

const engineOf = (pipe: TtsPipeline, backend: VoiceBackend): VoiceEngine => ({
  backend,
  async synthesize(text) {
    const out = await pipe(text);
    return { audio: out.audio, sampleRate: Number(out.sampling_rate) };
  },
});

const messageOf = (error: unknown): string =>
  error instanceof Error ? error.message : typeof error === "string" ? error : "";

async function warmOnGpu(lib: VoiceLibrary, context: EngineContext): Promise<VoiceEngine | null> {
  const { voice, load, runtime: rt } = context;
  const limit = load.webgpuWarmupMs ?? WEBGPU_WARMUP_TIMEOUT_MS;
  // Another model's load may be hiding the GPU right now; this one asks for it on purpose.
  const hideAgain = revealWebGpu(rt.navigator);
  let pipe: TtsPipeline | null = null;
  try {
    let adapter: unknown = null;
    try {
      adapter = (await rt.navigator?.gpu?.requestAdapter()) ?? null;
    } catch {
      adapter = null;
    }
    if (!adapter) return null;
    pipe = await lib.pipeline("text-to-speech", voice.modelId, { dtype: "fp32", device: "webgpu" });
    const gpuPipe = pipe;
    let timer: unknown;
    const timedOut = await new Promise<boolean>((resolve, reject) => {
      timer = rt.setTimeout(() => resolve(true), limit);
      gpuPipe(WARMUP_TEXT).then(() => resolve(false), reject);
    }).finally(() => rt.clearTimeout(timer));
    if (!timedOut) {
      load.onBackend?.("webgpu");
      return engineOf(pipe, "webgpu");
    }
    load.onFallback?.(`WebGPU warm-up did not finish within ${Math.round(limit / 1000)}s`);
  } catch (error) {
    if (!isAbortError(error)) load.onFallback?.(messageOf(error) || "WebGPU voice load failed");
  } finally {
    hideAgain();
  }
  // A pipeline that missed its warm-up still holds GPU memory.
  await pipe?.dispose?.().catch(() => undefined);
  throwIfAborted(context.signal);
  return null;
}

async function buildOnCpu(
  lib: VoiceLibrary,
  context: EngineContext,
  refused: readonly Error[],
): Promise<VoiceEngine> {
  const { voice, signal, runtime: rt } = context;
  const device = rt.hasWindow ? "wasm" : "cpu";
  // With the GPU hidden the library cannot pick it by itself.
  const restoreGpu = hideWebGpu(rt.navigator);
  let lastError: unknown = null;
  let brokenDownload: Error | null = null;
  try {
    for (const dtype of CPU_DTYPES) {
      try {
        const pipe = await lib.pipeline("text-to-speech", voice.modelId, { dtype, device });
        return engineOf(pipe, device);
      } catch (error) {
        if (signal?.aborted) throw makeAbortError();
        console.warn(`[tts] the ${dtype} voice model did not start:`, error);
        lastError = error;
        brokenDownload ??= asDownloadFailure(error);
      }
    }
  } finally {
    restoreGpu();
  }
  // A web page in place of a file or a broken download explains the failure better than what
  // the next weights met after it.
  throw refused[0] ?? brokenDownload ?? lastError ?? new Error("the voice model could not start");
}

export async function loadMmsPipeline(context: EngineContext): Promise<VoiceEngine> {
  const { cache, signal, runtime: rt } = context;
  const lib = await rt.importLibrary();
  const env = lib.env;
  // The cache and fetch of this load are put back afterwards; other models load through them.
  const before = {
    useCustomCache: env.useCustomCache,
    customCache: env.customCache,
    fetch: env.fetch,
  };
  const previous = before.customCache;
  cache.fallback = ownCaches.has(previous ?? {})
    ? (ownCaches.get(previous!) ?? null)
    : usable(previous)
      ? previous
      : null;
  ownCaches.set(cache, cache.fallback);
  env.allowLocalModels = false;
  env.useBrowserCache = false;
  env.useCustomCache = true;
  env.customCache = cache;
  env.remoteHost = rt.modelHub();
  // A cancelled install stops its downloads instead of finishing them unseen; other models'
  // downloads in the meantime are not this install's to cancel. A download the network breaks
  // off says so.
  const online = downloadFetch(before.fetch ?? ((input, init) => globalThis.fetch(input, init)));
  // Voice files the hub answered with a web page.
  const refused: Error[] = [];
  const ownFetch: SpeechLibraryEnv["fetch"] = (input, init) => {
    const url = typeof input === "string" ? input : input instanceof URL ? input.href : input.url;
    const modelId = context.voice.modelId;
    const ours = belongsToModel(url, modelId);
    return online(input, signal && ours ? { ...init, signal } : init).then((response) => {
      // A sign-in or error page in place of a voice file is refused here, before the library
      // hands its bytes to the runtime: a session build that fails on them leaves the page's
      // runtime failing every later build with the same error, good files or not.
      if (ours && isWebPage(response)) {
        void response.body?.cancel().catch(() => undefined);
        const error = new Error(webPageMessage("voice", voiceFileName(url, modelId)));
        refused.push(error);
        throw error;
      }
      return response;
    });
  };
  env.fetch = ownFetch;
  configureWasm(env, {
    origin: rt.hasWindow ? rt.origin : undefined,
    hardwareConcurrency: rt.navigator?.hardwareConcurrency,
    sharedMemory: rt.sharedMemory,
    proxy: rt.proxy && ortWasmProxy({ callerOwnsWorker: !rt.hasWindow }),
  });
  try {
    return (
      (context.load.preferWebgpu ? await warmOnGpu(lib, context) : null) ??
      (await buildOnCpu(lib, context, refused))
    );
  } finally {
    if (env.customCache === cache) {
      env.customCache = before.customCache;
      env.useCustomCache = before.useCustomCache;
    }
    if (env.fetch === ownFetch) env.fetch = before.fetch;
  }
}
