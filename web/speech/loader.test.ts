import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  getSpeechPipeline,
  installSpeechModel,
  loadSpeechPipeline,
  pageRuntime,
  setSpeechRuntime,
  speechModelState,
  type SpeechRuntime,
} from "./loader";
import { MANIFEST_FILE } from "./manifest";
import { SPEECH_MODELS } from "./models";
import type { AsrPipeline, LibraryCacheLike, SpeechLibrary, SpeechLibraryEnv } from "./runtime";
import { memoryDirectory } from "../../tests/support/web/speech-kit";
import { hideWebGpu } from "./webgpu";

type Build = { dtype: string; device: string; model: string };

/** A speech library whose pipelines are built by `build` and which records what it was asked. */
function fakeLibrary(build: (b: Build, env: SpeechLibraryEnv) => Promise<AsrPipeline>) {
  const builds: Build[] = [];
  const env: SpeechLibraryEnv = {
    allowLocalModels: true,
    useBrowserCache: true,
    useCustomCache: false,
    customCache: null,
    fetch: async () => new Response("online"),
    backends: { onnx: { wasm: {} } },
  };
  const lib: SpeechLibrary = {
    env,
    pipeline: async (_task, model, options) => {
      const b = { model, ...options };
      builds.push(b);
      return build(b, env);
    },
    Tensor: class {} as unknown as SpeechLibrary["Tensor"],
  };
  return { lib, builds, env };
}

const okPipeline = (): AsrPipeline =>
  Object.assign(async () => ({ text: "ok" }), { dispose: vi.fn(async () => undefined) });

// A navigator whose GPU sits on the prototype, as in browsers.
function gpuNavigator(gpu: unknown) {
  const proto = {
    get gpu() {
      return gpu;
    },
  };
  return Object.create(proto, { hardwareConcurrency: { value: 8 } }) as SpeechRuntime["navigator"];
}

let dir: ReturnType<typeof memoryDirectory>;
const runtimeWith = (
  lib: SpeechLibrary,
  nav: SpeechRuntime["navigator"] = gpuNavigator(undefined),
): SpeechRuntime => ({
  ...pageRuntime(),
  importLibrary: async () => lib,
  navigator: nav,
  origin: "pelundra://localhost",
  platform: { storage: dir, writableFiles: true },
});

beforeEach(() => {
  dir = memoryDirectory();
});
afterEach(() => {
  setSpeechRuntime(pageRuntime());
  vi.useRealTimers();
});

describe("building the pipeline", () => {
  it("reports nothing after a failed load, though a download of it still lands later", async () => {
    let late: (() => Promise<void>) | null = null;
    const { lib } = fakeLibrary(async (b, env) => {
      const file = `https://huggingface.co/${b.model}/resolve/main/onnx/encoder_model_${b.dtype}.onnx`;
      const cache = env.customCache!;
      late ??= () => cache.put(file, new Response(new Uint8Array(1000)));
      throw new Error(`no ${b.dtype}`);
    });
    setSpeechRuntime(runtimeWith(lib));
    const progress: string[] = [];
    await expect(loadSpeechPipeline("tiny", (l) => progress.push(l))).rejects.toThrow("no q8");
    const shown = progress.length;
    await late!();
    expect(progress).toHaveLength(shown);
  });

  it("goes down the weight ladder on the CPU and marks the install complete", async () => {
    const { lib, builds } = fakeLibrary(async (b, env) => {
      const file = `https://huggingface.co/${b.model}/resolve/main/onnx/encoder_model${b.dtype === "q8" ? "_quantized" : ""}.onnx`;
      await env.customCache!.put(file, new Response(new Uint8Array(1000)));
      if (b.dtype === "fp32") throw new Error("fp32 does not fit");
      return okPipeline();
    });
    setSpeechRuntime(runtimeWith(lib));
    const progress: [string, number][] = [];
    await loadSpeechPipeline("tiny", (l, f) => progress.push([l, f]));
    expect(builds).toEqual([
      { model: SPEECH_MODELS.tiny.id, dtype: "fp32", device: "wasm" },
      { model: SPEECH_MODELS.tiny.id, dtype: "q8", device: "wasm" },
    ]);
    const step = (0.8 * 1000) / 154e6;
    expect(progress).toEqual([
      ["Downloading the speech model…", 0.05],
      ["Preparing the speech model…", 0.88],
      ["Downloading the speech model…", 0.05 + step],
      ["Preparing the speech model…", 0.88],
      ["Downloading the speech model…", 0.05 + 2 * step],
      ["", 1],
    ]);
    expect(await speechModelState("tiny")).toBe("installed");
  });

  it("fails with the last build error, or a plain one when nothing was tried", async () => {
    const { lib } = fakeLibrary(async (b) => {
      throw new Error(`no ${b.dtype}`);
    });
    setSpeechRuntime(runtimeWith(lib));
    await expect(loadSpeechPipeline("tiny")).rejects.toThrow("no q8");
    expect(dir.files()).toEqual({});
  });

  it("sets the library up for our storage and our own copy of the runtime", async () => {
    const { lib, env } = fakeLibrary(async () => okPipeline());
    const before: LibraryCacheLike = { match: async () => undefined, put: async () => undefined };
    env.customCache = before;
    let during: SpeechLibraryEnv | null = null;
    lib.pipeline = async () => {
      during = { ...env, customCache: env.customCache };
      return okPipeline();
    };
    setSpeechRuntime(runtimeWith(lib));
    await loadSpeechPipeline("tiny");
    expect(during).toMatchObject({
      allowLocalModels: false,
      useBrowserCache: false,
      useCustomCache: true,
      useWasmCache: false,
    });
    expect(during!.customCache).not.toBe(before);
    expect(env.customCache).toBe(before); // restored for the voices' loads
    expect(env.backends.onnx?.wasm).toMatchObject({
      proxy: false,
      wasmPaths: {
        mjs: "pelundra://localhost/ort/ort-wasm-simd-threaded.asyncify.mjs",
        wasm: "pelundra://localhost/ort/ort-wasm-simd-threaded.asyncify.wasm",
      },
    });
  });

  it("keeps a complete install offline: files it does not list are missing, not fetched", async () => {
    const manifest = {
      version: 1,
      modelId: SPEECH_MODELS.tiny.id,
      files: { "config.json": 2 },
      complete: true,
    };
    await dir.getDirectory().then(async (root) => {
      const folder = await root.getDirectoryHandle("pelundra-stt", { create: true });
      const w = await (
        await folder.getFileHandle(MANIFEST_FILE, { create: true })
      ).createWritable();
      await w.write(JSON.stringify(manifest));
      await w.close();
    });
    const answers: number[] = [];
    const { lib, env } = fakeLibrary(async (_, e) => {
      const base = `https://huggingface.co/${SPEECH_MODELS.tiny.id}/resolve/main/`;
      answers.push((await e.fetch!(base + "processor_config.json")).status);
      answers.push((await e.fetch!(base + "config.json")).status);
      return okPipeline();
    });
    const online = env.fetch;
    setSpeechRuntime(runtimeWith(lib));
    const labels: string[] = [];
    await loadSpeechPipeline("tiny", (l) => labels.push(l));
    expect(answers).toEqual([404, 200]);
    expect(env.fetch).toBe(online);
    expect(labels[0]).toBe("Loading the speech model…");
  });
});

describe("the GPU", () => {
  it("is used for the small model when an adapter exists and the warm-up passes", async () => {
    const { lib, builds } = fakeLibrary(async () => okPipeline());
    const nav = gpuNavigator({ requestAdapter: async () => ({}) });
    setSpeechRuntime(runtimeWith(lib, nav));
    await loadSpeechPipeline("small");
    expect(builds.map((b) => `${b.device}/${b.dtype}`)).toEqual(["webgpu/fp32"]);
    expect(Object.getOwnPropertyDescriptor(nav, "gpu")).toBeUndefined();
  });

  it("is given up after a warm-up that takes longer than 25 s, and its pipeline freed", async () => {
    vi.useFakeTimers();
    const gpuPipe = Object.assign(() => new Promise<never>(() => undefined), {
      dispose: vi.fn(async () => undefined),
    });
    const { lib, builds } = fakeLibrary(async (b) =>
      b.device === "webgpu" ? (gpuPipe as unknown as AsrPipeline) : okPipeline(),
    );
    let seenDuringBuild: unknown = "unset";
    const nav = gpuNavigator({ requestAdapter: async () => ({}) });
    const build = lib.pipeline;
    lib.pipeline = async (...args) => {
      seenDuringBuild = (nav as { gpu?: unknown }).gpu;
      return build(...args);
    };
    setSpeechRuntime(runtimeWith(lib, nav));
    const loading = loadSpeechPipeline("small");
    await vi.advanceTimersByTimeAsync(25_000);
    await loading;
    expect(builds.map((b) => b.device)).toEqual(["webgpu", "wasm"]);
    expect(gpuPipe.dispose).toHaveBeenCalled();
    expect(seenDuringBuild).toBeUndefined(); // the CPU build did not see the GPU
    expect((nav as { gpu?: unknown }).gpu).toBeDefined();
  });

  it("is hidden from the library while the tiny model builds, and shown again even after a failure", async () => {
    const nav = gpuNavigator({ requestAdapter: async () => ({}) });
    const seen: unknown[] = [];
    const { lib } = fakeLibrary(async () => {
      seen.push((nav as { gpu?: unknown }).gpu);
      throw new Error("broken");
    });
    setSpeechRuntime(runtimeWith(lib, nav));
    await expect(loadSpeechPipeline("tiny")).rejects.toThrow("broken");
    expect(seen).toEqual([undefined, undefined]);
    expect((nav as { gpu?: unknown }).gpu).toBeDefined();
  });

  it("stays hidden until the last of overlapping loads ends", () => {
    const gpu = { requestAdapter: async () => null };
    const nav = gpuNavigator(gpu) as object;
    const endSpeech = hideWebGpu(nav);
    const endVoice = hideWebGpu(nav);
    endSpeech();
    endSpeech(); // a second call changes nothing
    expect((nav as { gpu?: unknown }).gpu).toBeUndefined();
    endVoice();
    expect((nav as { gpu?: unknown }).gpu).toBe(gpu);
    expect(Object.getOwnPropertyDescriptor(nav, "gpu")).toBeUndefined();
  });
});

describe("sharing one pipeline", () => {
  it("shares a load in flight, keeps the result, and drops it for another model", async () => {
    let n = 0;
    const { lib, builds } = fakeLibrary(async () => {
      n++;
      return okPipeline();
    });
    setSpeechRuntime(runtimeWith(lib));
    const [a, b] = await Promise.all([getSpeechPipeline("tiny"), getSpeechPipeline("tiny")]);
    expect(a).toBe(b);
    expect(await getSpeechPipeline("tiny")).toBe(a);
    expect(n).toBe(1);
    const small = await getSpeechPipeline("small");
    expect(small).not.toBe(a);
    expect(await getSpeechPipeline("tiny")).not.toBe(a);
    expect(builds.map((x) => x.model)).toEqual([
      SPEECH_MODELS.tiny.id,
      SPEECH_MODELS.small.id,
      SPEECH_MODELS.tiny.id,
    ]);
  });

  it("forgets a failed load so that the next call tries again", async () => {
    let fail = true;
    const { lib } = fakeLibrary(async () => {
      if (fail) throw new Error("offline");
      return okPipeline();
    });
    setSpeechRuntime(runtimeWith(lib));
    await expect(getSpeechPipeline("tiny")).rejects.toThrow("offline");
    fail = false;
    await expect(getSpeechPipeline("tiny")).resolves.toBeTypeOf("function");
    expect(await speechModelState("tiny")).toBe("absent"); // nothing was downloaded
  });

  it("reports a web view without model storage", async () => {
    const { lib } = fakeLibrary(async () => okPipeline());
    setSpeechRuntime({ ...runtimeWith(lib), platform: {} });
    await expect(installSpeechModel("tiny")).rejects.toThrow(
      "this webview has neither OPFS nor Cache storage — on-device speech needs one",
    );
  });
});
