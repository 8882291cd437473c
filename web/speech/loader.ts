// Loading a speech model: from its store when it is installed, else downloaded from the model hub
// into the store on the way. One model is held per page; callers of the same model share a load.

import {
  isWebPage,
  speechCacheAdapter,
  webPageMessage,
  type SpeechCacheAdapter,
} from "./cache-adapter";
import {
  belongsToModel,
  modelFileName,
  newManifest,
  readManifest,
  storeState,
  type SpeechModelState,
} from "./manifest";
import { chooseSpeechModel, speechModel, type SpeechModelKey } from "./models";
import {
  configureWasm,
  importSpeechLibrary,
  type AsrPipeline,
  type LibraryCacheLike,
  type SpeechLibrary,
} from "./runtime";
import { asDownloadFailure, downloadFetch, modelHubAddress } from "./hub";
import { openSpeechStore, storeKind, type StoragePlatform } from "./store";
import { hideWebGpu, revealWebGpu } from "./webgpu";

export type SpeechProgress = (label: string, fraction: number) => void;

/** What the loader reaches outside itself; tests replace parts of it. */
export interface SpeechRuntime {
  importLibrary: () => Promise<SpeechLibrary>;
  /** Device name of the CPU backend ("wasm" in the web build). */
  cpuDevice: string;
  navigator: (Navigator & { gpu?: { requestAdapter(): Promise<unknown> } | null }) | undefined;
  platform?: StoragePlatform;
  origin?: string;
  /** Whether the runtime runs behind its own proxy worker. */
  proxy?: boolean;
  /** The model hub's address (with a trailing slash), read at each load. */
  modelHub: () => string;
  /**
   * Starts the worker that transcribes media off the page's thread; absent where there is no
   * page (in that worker itself, or in Node), and media is then transcribed in place.
   */
  mediaWorker?: () => Worker;
  setTimeout: (fn: () => void, ms: number) => unknown;
  clearTimeout: (id: unknown) => void;
}

export function pageRuntime(): SpeechRuntime {
  const g = globalThis as {
    navigator?: SpeechRuntime["navigator"];
    location?: { origin?: string };
  };
  return {
    importLibrary: importSpeechLibrary,
    cpuDevice: "wasm",
    navigator: g.navigator,
    origin: g.location?.origin,
    // The runtime's proxy worker does answer in WebKitGTK 2.50, but it takes only the model's
    // sessions: the library's feature extraction and decoding loop stay on the page's thread
    // (a ten-minute file still held the page for over a second at a time), and Cancel would wait
    // for the window. Media therefore runs in a worker of our own (media-worker.ts); the
    // runtime's thread workers take the heavy work in parallel wherever it runs.
    proxy: false,
    modelHub: () => modelHubAddress(),
    ...(typeof Worker === "function" && typeof (g as { document?: unknown }).document === "object"
      ? {
          mediaWorker: () =>
            new Worker(new URL("./media-worker.ts", import.meta.url), {
              type: "module",
              name: "pelundra-speech",
            }),
        }
      : {}),
    setTimeout: (fn, ms) => globalThis.setTimeout(fn, ms),
    clearTimeout: (id) => globalThis.clearTimeout(id as ReturnType<typeof setTimeout>),
  };
}

let runtime: SpeechRuntime = pageRuntime();

/** The runtime the loader works with now. */
export function speechRuntime(): SpeechRuntime {
  return runtime;
}

/** Replaces the loader's runtime (tests); returns the previous one. Drops any held model. */
export function setSpeechRuntime(next: SpeechRuntime): SpeechRuntime {
  const previous = runtime;
  runtime = next;
  held = null;
  return previous;
}

export const WEBGPU_WARMUP_MS = 25_000;

const LABEL_LOADING = "Loading the speech model…";
const LABEL_DOWNLOADING = "Downloading the speech model…";
const LABEL_PREPARING_GPU = "Preparing the speech model (GPU)…";
const LABEL_PREPARING = "Preparing the speech model…";

// Adapters made by this module, with the cache each one fell back to, so that a retried load
// wraps the cache that was there before speech came along rather than a stale adapter.
const ownAdapters = new WeakMap<object, LibraryCacheLike | null>();

function withTimeout<T>(work: Promise<T>, ms: number, message: string): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const timer = runtime.setTimeout(() => reject(new Error(message)), ms);
    work.then(
      (v) => {
        runtime.clearTimeout(timer);
        resolve(v);
      },
      (e: unknown) => {
        runtime.clearTimeout(timer);
        reject(e);
      },
    );
  });
}

/**
 * Loads the model of a key. Progress goes from 0.05 through the download (up to 0.85) and the
 * build (0.88) to an empty label at 1. Fails with the store's or the last build's error.
 */
export async function loadSpeechPipeline(
  key: SpeechModelKey,
  reportProgress: SpeechProgress = () => undefined,
): Promise<AsrPipeline> {
  // Downloads of a failed rung may still be finishing into the store after the load has ended;
  // they must not report over what the caller shows about that end.
  let ended = false;
  const onProgress: SpeechProgress = (label, fraction) => {
    if (!ended) reportProgress(label, fraction);
  };
  const model = speechModel(key);
  const rt = runtime;
  const store = openSpeechStore(key, rt.platform);
  const manifest = (store && (await readManifest(store, model.id))) ?? newManifest(model.id);
  const wasComplete = manifest.complete;
  const approxBytes = model.approxMB * 1_000_000;
  onProgress(wasComplete ? LABEL_LOADING : LABEL_DOWNLOADING, 0.05);

  const restoreGpu = hideWebGpu(rt.navigator);
  let lib: SpeechLibrary | null = null;
  let previousCache: LibraryCacheLike | null = null;
  let adapter: SpeechCacheAdapter | null = null;
  let restoreFetch = () => undefined as void;
  // Model files the hub answered with a web page.
  const refused: Error[] = [];
  try {
    lib = await rt.importLibrary();
    const env = lib.env;
    env.allowLocalModels = false;
    env.useBrowserCache = false;
    previousCache = env.customCache;
    const fallback =
      previousCache && ownAdapters.has(previousCache)
        ? (ownAdapters.get(previousCache) ?? null)
        : previousCache &&
            typeof previousCache.match === "function" &&
            typeof previousCache.put === "function"
          ? previousCache
          : null;
    adapter = speechCacheAdapter({
      modelId: model.id,
      store,
      manifest,
      fallback,
      onBytes: (total) => {
        if (!wasComplete) {
          onProgress(LABEL_DOWNLOADING, Math.min(0.85, 0.05 + (0.8 * total) / approxBytes));
        }
      },
    });
    ownAdapters.set(adapter, fallback);
    env.useCustomCache = true;
    env.customCache = adapter;
    env.remoteHost = rt.modelHub();
    const previousFetch = env.fetch;
    const online = downloadFetch(previousFetch ?? ((input, init) => globalThis.fetch(input, init)));
    const ownFetch: SpeechLibrary["env"]["fetch"] = (input, init) => {
      const url = typeof input === "string" ? input : input instanceof URL ? input.href : input.url;
      // A complete install loaded before with exactly the listed files; anything else the library
      // asks for was optional and absent, so it is answered as missing instead of going online.
      if (
        wasComplete &&
        belongsToModel(url, model.id) &&
        !(modelFileName(url, model.id) in manifest.files)
      ) {
        return Promise.resolve(new Response(null, { status: 404 }));
      }
      return online(input, init).then((response) => {
        // A sign-in or error page in place of a model file is refused here, before the library
        // would hand its bytes to the runtime: a session build that fails on them leaves the
        // page's runtime failing every later build with the same error.
        if (belongsToModel(url, model.id) && isWebPage(response)) {
          void response.body?.cancel().catch(() => undefined);
          const error = new Error(webPageMessage("speech model", modelFileName(url, model.id)));
          refused.push(error);
          throw error;
        }
        return response;
      });
    };
    env.fetch = ownFetch;
    // Put back unless another model's load has put in its own meanwhile.
    restoreFetch = () => {
      if (env.fetch === ownFetch) env.fetch = previousFetch;
    };
    configureWasm(env, {
      origin: rt.origin,
      hardwareConcurrency: rt.navigator?.hardwareConcurrency,
      sharedMemory: typeof SharedArrayBuffer !== "undefined",
      proxy: rt.proxy,
    });

    let pipe: AsrPipeline | null = null;
    let lastError: unknown = null;
    let brokenDownload: Error | null = null;
    if (model.preferWebgpu) {
      const hideAgain = revealWebGpu(rt.navigator);
      let gpuPipe: AsrPipeline | null = null;
      try {
        const gpu = rt.navigator?.gpu;
        const gpuAdapter = gpu ? await gpu.requestAdapter() : null;
        if (gpuAdapter) {
          onProgress(LABEL_PREPARING_GPU, 0.88);
          gpuPipe = await lib.pipeline("automatic-speech-recognition", model.id, {
            dtype: model.dtypeLadder[0] ?? "fp32",
            device: "webgpu",
          });
          const warm = gpuPipe(new Float32Array(16_000), { task: "transcribe", language: "en" });
          await withTimeout(
            warm,
            WEBGPU_WARMUP_MS,
            `webgpu warm-up exceeded ${WEBGPU_WARMUP_MS}ms`,
          );
          pipe = gpuPipe;
        }
      } catch (error) {
        lastError = error;
        // A pipeline that failed its warm-up still holds GPU memory.
        await gpuPipe?.dispose?.().catch(() => undefined);
      } finally {
        hideAgain();
      }
    }
    if (!pipe) {
      for (const dtype of model.dtypeLadder) {
        onProgress(LABEL_PREPARING, 0.88);
        try {
          pipe = await lib.pipeline("automatic-speech-recognition", model.id, {
            dtype,
            device: rt.cpuDevice,
          });
          break;
        } catch (error) {
          console.warn(`[stt] the ${dtype} model did not start:`, error);
          lastError = error;
          brokenDownload ??= asDownloadFailure(error);
        }
      }
    }
    if (!pipe) {
      // A store failure or a broken download explains the load failure better than what the
      // next rung of the ladder met after it.
      throw (
        adapter.failures[0] ??
        refused[0] ??
        brokenDownload ??
        lastError ??
        new Error("the speech model could not start")
      );
    }
    // Only a load whose every download was stored makes the install complete; otherwise the
    // files that did not make it would be missing the next time, with the model called installed.
    // Downloads of an earlier rung of the ladder may still be on their way into the store.
    await adapter.settled();
    if (!wasComplete && store && adapter.failures.length === 0) {
      manifest.complete = true;
      await adapter.saveManifest();
    }
    onProgress("", 1);
    return pipe;
  } finally {
    ended = true;
    restoreGpu();
    if (lib) {
      if (lib.env.customCache === adapter) lib.env.customCache = previousCache;
      restoreFetch();
    }
  }
}

interface Held {
  key: SpeechModelKey;
  pipeline: AsrPipeline | null;
  loading: Promise<AsrPipeline> | null;
}
let held: Held | null = null;

/**
 * The pipeline of a key (default: the one chosen for this computer), loading it when needed.
 * A load in flight is shared (a later caller's progress is not reported); asking for another
 * model drops the held one; a failed load is forgotten so that the next call tries again.
 */
export function getSpeechPipeline(
  key: SpeechModelKey = chooseSpeechModel(runtime.navigator),
  onProgress?: SpeechProgress,
): Promise<AsrPipeline> {
  if (held?.key === key) {
    if (held.pipeline) return Promise.resolve(held.pipeline);
    if (held.loading) return held.loading;
  }
  const entry: Held = { key, pipeline: null, loading: null };
  held = entry;
  entry.loading = loadSpeechPipeline(key, onProgress).then(
    (pipeline) => {
      entry.pipeline = pipeline;
      entry.loading = null;
      return pipeline;
    },
    (error: unknown) => {
      if (held === entry) held = null;
      throw error;
    },
  );
  return entry.loading;
}

/** The library of the runtime (already loaded once a pipeline exists). */
export function speechLibrary(): Promise<SpeechLibrary> {
  return runtime.importLibrary();
}

export const NO_STORAGE_MESSAGE =
  "this webview has neither OPFS nor Cache storage — on-device speech needs one";

/** Downloads and loads a model once (key: the one chosen for this computer). */
export async function installSpeechModel(
  key: SpeechModelKey = chooseSpeechModel(runtime.navigator),
  onProgress?: SpeechProgress,
): Promise<void> {
  if (!storeKind(runtime.platform)) throw new Error(NO_STORAGE_MESSAGE);
  await getSpeechPipeline(key, onProgress);
}

/** Whether a model is absent, partly downloaded or installed. */
export async function speechModelState(key: SpeechModelKey = "tiny"): Promise<SpeechModelState> {
  return storeState(openSpeechStore(key, runtime.platform), speechModel(key).id);
}

/** Whether any model store backend exists here. */
export function hasSpeechStorage(): boolean {
  return storeKind(runtime.platform) !== null;
}
