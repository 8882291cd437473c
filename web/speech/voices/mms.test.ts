import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { startStandInHub, type StandInHub } from "../../../tests/support/speech-hub/hub";
import {
  MMS_FP32_LEVEL,
  MMS_Q8_LEVEL,
  MMS_SAMPLE_RATE,
  SAMPLES_PER_TOKEN,
  tinyMmsFiles,
} from "../../../tests/support/speech-hub/tiny-voices";
import { newManifest } from "../manifest";
import type { LibraryCacheLike, SpeechLibraryEnv } from "../runtime";
import { voiceCacheAdapter } from "./cache-adapter";
import { requireVoice } from "./catalog";
import type { EngineContext, MmsLoadOptions } from "./engine";
import { loadMmsPipeline } from "./mms";
import {
  pageVoiceRuntime,
  type TtsPipeline,
  type VoiceLibrary,
  type VoiceRuntime,
} from "./runtime";
import { createNeuralTts } from "./service";
import { memoryVoiceStorage } from "../../../tests/support/web/voices-kit";

const ENG = requireVoice("mms-eng");
type Build = { dtype: string; device: string; gpuVisible: boolean };

// A navigator whose GPU sits on the prototype, as in browsers.
function gpuNavigator(gpu: unknown) {
  const proto = {
    get gpu() {
      return gpu;
    },
  };
  return Object.create(proto, { hardwareConcurrency: { value: 8 } }) as VoiceRuntime["navigator"];
}

function fakeLibrary(build: (b: Build) => Promise<TtsPipeline>, nav: VoiceRuntime["navigator"]) {
  const builds: Build[] = [];
  const env: SpeechLibraryEnv = {
    allowLocalModels: true,
    useBrowserCache: true,
    useCustomCache: false,
    customCache: null,
    fetch: async () => new Response("online"),
    backends: { onnx: { wasm: {} } },
  };
  const lib: VoiceLibrary = {
    env,
    pipeline: async (_task, _model, options) => {
      const b = { ...options, gpuVisible: nav?.gpu !== undefined };
      builds.push(b);
      return build(b);
    },
  };
  return { lib, builds, env };
}

const speaking = (rate: unknown = 22050): TtsPipeline =>
  Object.assign(
    async (text: string) => ({
      audio: new Float32Array(text.length),
      sampling_rate: rate as number,
    }),
    {
      dispose: vi.fn(async () => undefined),
    },
  );

function contextFor(
  lib: VoiceLibrary,
  nav: VoiceRuntime["navigator"],
  load: MmsLoadOptions = {},
  hasWindow = true,
) {
  const { storage } = memoryVoiceStorage();
  const cache = voiceCacheAdapter({ voice: ENG, storage, manifest: newManifest(ENG.modelId) });
  const runtime: VoiceRuntime = {
    ...pageVoiceRuntime(),
    importLibrary: async () => lib,
    navigator: nav,
    origin: "pelundra://localhost",
    hasWindow,
  };
  return { voice: ENG, cache, load, runtime } satisfies EngineContext;
}

afterEach(() => {
  vi.useRealTimers();
});

describe("building a one-language voice on the CPU", () => {
  it("tries the 8-bit weights, then the full ones, with the GPU hidden", async () => {
    const nav = gpuNavigator({ requestAdapter: async () => ({}) });
    const { lib, builds } = fakeLibrary(async (b) => {
      if (b.dtype === "q8") throw new Error("no 8-bit weights");
      return speaking("16000");
    }, nav);
    const engine = await loadMmsPipeline(contextFor(lib, nav));
    expect(builds).toEqual([
      { dtype: "q8", device: "wasm", gpuVisible: false },
      { dtype: "fp32", device: "wasm", gpuVisible: false },
    ]);
    expect(nav?.gpu).toBeDefined();
    expect(engine.backend).toBe("wasm");
    expect(await engine.synthesize("hello")).toEqual({
      audio: new Float32Array(5),
      sampleRate: 16000,
    });
  });

  it.each<[string, unknown, string]>([
    ["the last error", new Error("fp32 broken"), "fp32 broken"],
    [
      "a plain message when the library gave no error",
      undefined,
      "the voice model could not start",
    ],
  ])("fails with %s", async (_, thrown, message) => {
    const nav = gpuNavigator(undefined);
    const { lib } = fakeLibrary(async () => {
      throw thrown;
    }, nav);
    await expect(loadMmsPipeline(contextFor(lib, nav, {}, false))).rejects.toThrow(message);
  });

  it("sets the library up for the voice's storage and our copy of the runtime, then puts back its cache", async () => {
    const nav = gpuNavigator(undefined);
    const { lib, env } = fakeLibrary(async () => speaking(), nav);
    const before: LibraryCacheLike = { match: async () => undefined, put: async () => undefined };
    env.customCache = before;
    let during: Partial<SpeechLibraryEnv> = {};
    lib.pipeline = async () => {
      during = { ...env, backends: structuredClone(env.backends) };
      return speaking();
    };
    const context = contextFor(lib, nav);
    await loadMmsPipeline(context);
    expect(during).toMatchObject({
      allowLocalModels: false,
      useBrowserCache: false,
      useCustomCache: true,
      customCache: context.cache,
      backends: {
        onnx: {
          wasm: {
            numThreads: 4,
            proxy: false,
            wasmPaths: {
              mjs: "pelundra://localhost/ort/ort-wasm-simd-threaded.asyncify.mjs",
              wasm: "pelundra://localhost/ort/ort-wasm-simd-threaded.asyncify.wasm",
            },
          },
        },
      },
    });
    expect(context.cache.fallback).toBe(before);
    expect(env.customCache).toBe(before);

    // A second load falls back to the library's own cache, not to the first voice's.
    const again = contextFor(lib, nav);
    env.customCache = context.cache;
    await loadMmsPipeline(again);
    expect(again.cache.fallback).toBe(before);
  });
});

describe("cancelling a one-language voice's install", () => {
  it("cancels the voice's own downloads, not other models' at the same time", async () => {
    const nav = gpuNavigator(undefined);
    const { lib, env } = fakeLibrary(async () => speaking(), nav);
    const signals: [string, AbortSignal | null | undefined][] = [];
    const online = async (input: string | URL | Request, init?: RequestInit) => {
      signals.push([String(input), init?.signal]);
      return new Response("x");
    };
    env.fetch = online;
    lib.pipeline = async () => {
      await env.fetch!(`https://hub.test/${ENG.modelId}/resolve/main/config.json`);
      await env.fetch!("https://hub.test/onnx-community/whisper-tiny/resolve/main/config.json");
      return speaking();
    };
    const controller = new AbortController();
    await loadMmsPipeline({ ...contextFor(lib, nav), signal: controller.signal });
    expect(signals).toEqual([
      [`https://hub.test/${ENG.modelId}/resolve/main/config.json`, controller.signal],
      ["https://hub.test/onnx-community/whisper-tiny/resolve/main/config.json", undefined],
    ]);
    expect(env.fetch).toBe(online);
  });
});

describe("warming a voice up on the GPU", () => {
  const withGpu = () => gpuNavigator({ requestAdapter: async () => ({ name: "gpu" }) });

  it("keeps the GPU pipeline that warms up in time", async () => {
    const nav = withGpu();
    const { lib, builds } = fakeLibrary(async () => speaking(), nav);
    const onBackend = vi.fn();
    const engine = await loadMmsPipeline(contextFor(lib, nav, { preferWebgpu: true, onBackend }));
    expect(builds).toEqual([{ dtype: "fp32", device: "webgpu", gpuVisible: true }]);
    expect(engine.backend).toBe("webgpu");
    expect(onBackend).toHaveBeenCalledWith("webgpu");
  });

  it("gives up a warm-up that does not finish in time, releasing its pipeline", async () => {
    vi.useFakeTimers();
    const nav = withGpu();
    const stuck = Object.assign(() => new Promise<never>(() => undefined), {
      dispose: vi.fn(async () => undefined),
    });
    const { lib, builds } = fakeLibrary(
      async (b) => (b.device === "webgpu" ? stuck : speaking()),
      nav,
    );
    const onFallback = vi.fn();
    const loading = loadMmsPipeline(contextFor(lib, nav, { preferWebgpu: true, onFallback }));
    await vi.advanceTimersByTimeAsync(20_000);
    const engine = await loading;
    expect(onFallback).toHaveBeenCalledWith("WebGPU warm-up did not finish within 20s");
    expect(stuck.dispose).toHaveBeenCalled();
    expect(builds.map((b) => `${b.device} ${b.dtype}`)).toEqual(["webgpu fp32", "wasm q8"]);
    expect(engine.backend).toBe("wasm");
  });

  it.each<[string, () => Promise<never>, string]>([
    ["its message", async () => Promise.reject(new Error("device lost")), "device lost"],
    [
      "a plain one when it has none",
      async () => Promise.reject(new Error("")),
      "WebGPU voice load failed",
    ],
  ])("reports a failed GPU load with %s, then builds on the CPU", async (_, failing, reason) => {
    const nav = withGpu();
    const { lib } = fakeLibrary(async (b) => (b.device === "webgpu" ? failing() : speaking()), nav);
    const onFallback = vi.fn();
    const engine = await loadMmsPipeline(
      contextFor(lib, nav, { preferWebgpu: true, onFallback, webgpuWarmupMs: 5000 }),
    );
    expect(onFallback).toHaveBeenCalledWith(reason);
    expect(engine.backend).toBe("wasm");
  });

  it.each<[string, VoiceRuntime["navigator"], MmsLoadOptions]>([
    ["the page has no GPU", gpuNavigator(undefined), { preferWebgpu: true }],
    [
      "the GPU offers no adapter",
      gpuNavigator({ requestAdapter: async () => null }),
      { preferWebgpu: true },
    ],
    ["the GPU is not asked for", gpuNavigator({ requestAdapter: async () => ({}) }), {}],
  ])("goes straight to the CPU when %s", async (_, nav, load) => {
    const { lib, builds } = fakeLibrary(async () => speaking(), nav);
    const onFallback = vi.fn();
    await loadMmsPipeline(contextFor(lib, nav, { ...load, onFallback }));
    expect(builds.map((b) => b.device)).toEqual(["wasm"]);
    expect(onFallback).not.toHaveBeenCalled();
  });
});

describe("a tiny voice through the real speech library", { timeout: 60_000 }, () => {
  let hub: StandInHub;
  beforeAll(async () => {
    hub = await startStandInHub(new Map([[ENG.modelId, tinyMmsFiles()]]));
  });
  afterAll(() => hub.close());
  afterEach(() => {
    hub.requests.length = 0;
    hub.faults.clear();
  });
  let host = "";
  const useHub = (address = hub.url) => (host = address);
  const runtime = { modelHub: () => host };

  it("installs with the 8-bit weights, speaks, and speaks again from storage with the hub gone", async () => {
    useHub();
    const { storage, files } = memoryVoiceStorage();
    await createNeuralTts({ storage, runtime }).install("mms-eng");
    expect(Object.keys(files()).sort()).toEqual([
      "pelundra-tts/mms-eng/config.json",
      "pelundra-tts/mms-eng/manifest.json",
      "pelundra-tts/mms-eng/onnx_model_quantized.onnx",
      "pelundra-tts/mms-eng/tokenizer.json",
      "pelundra-tts/mms-eng/tokenizer_config.json",
    ]);

    useHub("http://127.0.0.1:9/");
    hub.requests.length = 0;
    const tts = createNeuralTts({ storage, runtime });
    const { audio, sampleRate } = await tts.synthesize("Hello world", "mms-eng");
    expect(hub.requests).toEqual([]);
    expect(sampleRate).toBe(MMS_SAMPLE_RATE);
    expect(audio).toHaveLength("Hello world".length * SAMPLES_PER_TOKEN);
    expect(audio.every((s) => s === MMS_Q8_LEVEL)).toBe(true);
    expect(tts.backend()).toBe("cpu");
  });

  it("takes the full weights when the 8-bit ones are missing", async () => {
    const files = tinyMmsFiles();
    files.delete("onnx/model_quantized.onnx");
    const local = await startStandInHub(new Map([[ENG.modelId, files]]));
    try {
      useHub(local.url);
      const tts = createNeuralTts({ storage: memoryVoiceStorage().storage, runtime });
      await tts.install("mms-eng");
      const { audio } = await tts.synthesize("ok", "mms-eng");
      expect(audio[0]).toBe(MMS_FP32_LEVEL);
    } finally {
      await local.close();
    }
  });

  it("refuses an HTML answer with the misrouting message, even though the library went on", async () => {
    useHub();
    hub.faults.set("tokenizer.json", { html: true });
    const tts = createNeuralTts({ storage: memoryVoiceStorage().storage, runtime });
    await expect(tts.install("mms-eng")).rejects.toThrow(
      "voice download for tokenizer.json returned an HTML page — the model host is misrouted",
    );
    expect(await tts.state("mms-eng")).toBe("partial");
  });

  it("refuses web pages for the weights at the download, and installs once the hub answers right", async () => {
    useHub();
    for (const file of ["onnx/model_quantized.onnx", "onnx/model.onnx"]) {
      hub.faults.set(file, { html: true });
    }
    const { storage, files } = memoryVoiceStorage();
    const tts = createNeuralTts({ storage, runtime });
    await expect(tts.install("mms-eng")).rejects.toThrow(
      "voice download for onnx_model_quantized.onnx returned an HTML page — the model host is misrouted",
    );
    expect(Object.keys(files()).filter((n) => n.includes("onnx_model"))).toEqual([]);

    hub.faults.clear();
    await tts.install("mms-eng");
    const { audio } = await tts.synthesize("ok", "mms-eng");
    expect(audio[0]).toBe(MMS_Q8_LEVEL);
  });
});
