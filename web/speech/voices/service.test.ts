import { describe, expect, it } from "vitest";
import { MANIFEST_FILE } from "../manifest";
import { createNeuralTts, type NeuralTts } from "./service";
import { opfsVoiceStorage } from "./storage";
import { fakeLoader, memoryVoiceStorage, type Answer } from "../../../tests/support/web/voices-kit";

const MODEL: Record<string, Answer> = {
  "config.json": { size: 300 },
  "onnx/model_quantized.onnx": { size: 2500 },
};
const PACK: Record<string, Answer> = {
  "onnx/tts.json": { size: 200 },
  "onnx/vocoder.onnx": { size: 3000 },
};

function setUp(files: Record<string, Answer>, loaderOptions?: Parameters<typeof fakeLoader>[1]) {
  const { storage, files: stored } = memoryVoiceStorage();
  const fake = fakeLoader(files, loaderOptions);
  const tts = createNeuralTts({ storage, loadPipeline: fake.loader });
  return { tts, storage, stored, ...fake };
}

describe("operations on an id outside the catalogue", () => {
  const tts = createNeuralTts({ storage: memoryVoiceStorage().storage });
  it.each<[string, (t: NeuralTts) => Promise<unknown>]>([
    ["state", (t) => t.state("mms-xyz")],
    ["install", (t) => t.install("mms-xyz")],
    ["synthesize", (t) => t.synthesize("hello", "mms-xyz")],
    ["uninstall", (t) => t.uninstall("mms-xyz")],
    ["installedSizeMB", (t) => t.installedSizeMB("mms-xyz")],
  ])("%s fails with the id", async (_, op) => {
    await expect(op(tts)).rejects.toThrow("unknown neural voice: mms-xyz");
  });
});

describe("installing a voice", () => {
  it("downloads into its folder with progress, then reads as installed and speaks", async () => {
    const { tts, stored, fetched } = setUp(MODEL);
    expect(await tts.state("mms-eng")).toBe("absent");
    expect(tts.backend()).toBeNull();
    await expect(tts.synthesize("hi", "mms-eng")).rejects.toThrow(
      "neural voice mms-eng is not installed",
    );

    const progress: number[] = [];
    await tts.install("mms-eng", (p) => progress.push(p));
    expect(progress[0]).toBe(0);
    expect(progress.at(-1)).toBe(100);
    expect(progress.slice(1, -1).every((p) => p === 0)).toBe(true); // 2.8 kB of 39 MB
    expect(fetched).toEqual(["mms-eng config.json", "mms-eng onnx/model_quantized.onnx"]);
    expect(stored()).toEqual({
      "pelundra-tts/mms-eng/config.json": 300,
      "pelundra-tts/mms-eng/onnx_model_quantized.onnx": 2500,
      "pelundra-tts/mms-eng/manifest.json": expect.any(Number),
    });
    expect(await tts.state("mms-eng")).toBe("installed");
    expect(tts.backend()).toBe("wasm");
    expect(await tts.synthesize("hello", "mms-eng")).toEqual({
      audio: new Float32Array(5),
      sampleRate: 8000,
    });
  });

  it("shares one load between callers, and forgets a failed one", async () => {
    const { tts, events } = setUp(MODEL);
    await Promise.all([
      tts.install("mms-fra"),
      tts.install("mms-fra"),
      tts.synthesize("", "mms-fra").catch(() => null),
    ]);
    expect(events).toEqual(["start mms-fra", "end mms-fra"]);

    const failing = setUp(MODEL, { fail: new Error("no engine") });
    await expect(failing.tts.install("mms-deu")).rejects.toThrow("no engine");
    await expect(failing.tts.install("mms-deu")).rejects.toThrow("no engine");
    expect(failing.events).toHaveLength(4);
    expect(await failing.tts.state("mms-deu")).toBe("partial");
  });

  it("fails without a writable file system", async () => {
    const storage = opfsVoiceStorage({});
    const tts = createNeuralTts({ storage, loadPipeline: fakeLoader(MODEL).loader });
    expect(storage.available()).toBe(false);
    await expect(tts.install("mms-eng")).rejects.toThrow(
      "this browser has no OPFS storage — neural voices need it",
    );
    await expect(storage.writeText("mms-eng", "x", "y")).rejects.toThrow(
      "no OPFS storage available for neural voices",
    );
    expect(await tts.state("mms-eng")).toBe("absent");
  });

  it("does not call an install complete when the library went on without a file it could not store", async () => {
    const { tts } = setUp(
      { ...MODEL, "tokenizer.json": { size: 100, announce: 150 } },
      { swallowStoreFailures: true },
    );
    await expect(tts.install("mms-eng")).rejects.toThrow(
      "voice file tokenizer.json: size mismatch — got 100, expected 150",
    );
    expect(await tts.state("mms-eng")).toBe("partial");
    expect(await tts.installedSizeMB("mms-eng")).toBe(0);
  });
});

describe("an install cut off half-way", () => {
  it("leaves the voice not installed with its partial file removed; the next one fetches the rest", async () => {
    const controller = new AbortController();
    const files = {
      ...MODEL,
      "onnx/model_quantized.onnx": {
        size: 2500,
        onChunk: (i: number) => i === 1 && controller.abort(),
      },
    };
    const { tts, stored, fetched } = setUp(files);
    await expect(tts.install("mms-eng", undefined, controller.signal)).rejects.toMatchObject({
      name: "AbortError",
      message: "aborted",
    });
    expect(await tts.state("mms-eng")).toBe("partial");
    expect(Object.keys(stored())).toEqual([
      "pelundra-tts/mms-eng/config.json",
      "pelundra-tts/mms-eng/manifest.json",
    ]);

    fetched.length = 0;
    await tts.install("mms-eng");
    expect(fetched).toEqual(["mms-eng onnx/model_quantized.onnx"]);
    expect(await tts.state("mms-eng")).toBe("installed");
  });

  it("stops before anything when the signal is already aborted", async () => {
    const { tts, events } = setUp(MODEL);
    await expect(tts.install("mms-eng", undefined, AbortSignal.abort())).rejects.toMatchObject({
      name: "AbortError",
    });
    expect(events).toEqual([]);
  });
});

describe("voices of one pack", () => {
  it("share the pack's files: a second voice reuses them and reads as installed", async () => {
    const { tts, stored, fetched } = setUp(PACK);
    await tts.install("supertonic-eng");
    await tts.install("supertonic-ita");
    expect(fetched).toEqual(["supertonic-eng onnx/tts.json", "supertonic-eng onnx/vocoder.onnx"]);
    expect(Object.keys(stored()).sort()).toEqual([
      "pelundra-tts/supertonic-3-q8ve/onnx_tts.json",
      "pelundra-tts/supertonic-3-q8ve/onnx_vocoder.onnx",
      "pelundra-tts/supertonic-eng/manifest.json",
      "pelundra-tts/supertonic-ita/manifest.json",
    ]);
    expect(await tts.state("supertonic-ita")).toBe("installed");
    expect(await tts.installedSizeMB("supertonic-ita")).toBe(0); // 3.2 kB
  });

  it("install one at a time", async () => {
    const { tts, events } = setUp(PACK);
    await Promise.all([tts.install("supertonic-eng"), tts.install("supertonic-ita")]);
    expect(events).toEqual([
      "start supertonic-eng",
      "end supertonic-eng",
      "start supertonic-ita",
      "end supertonic-ita",
    ]);
  });

  it("keep an installed sibling whole when another voice's install is cut off", async () => {
    const { tts, storage } = setUp(PACK);
    await tts.install("supertonic-eng");
    // The next voice finds a damaged vocoder and downloads it again, and that is cut off.
    await storage.writeText("supertonic-3-q8ve", "onnx_vocoder.onnx", "x");
    const controller = new AbortController();
    const cut = fakeLoader({
      ...PACK,
      "onnx/vocoder.onnx": { size: 3000, onChunk: (i) => i === 1 && controller.abort() },
    });
    const other = createNeuralTts({ storage, loadPipeline: cut.loader });
    await expect(other.install("supertonic-ita", undefined, controller.signal)).rejects.toThrow(
      "aborted",
    );
    expect(cut.fetched).toEqual(["supertonic-ita onnx/vocoder.onnx"]);
    expect(await storage.fileSize("supertonic-3-q8ve", "onnx_vocoder.onnx")).toBe(1);
    expect(await storage.fileSize("supertonic-3-q8ve", "onnx_tts.json")).toBe(200);
  });

  it("keep the pack's files until the last voice that records them is uninstalled", async () => {
    const { tts, stored } = setUp(PACK);
    await tts.install("supertonic-eng");
    await tts.install("supertonic-ita");
    await tts.uninstall("supertonic-eng");
    expect(await tts.state("supertonic-eng")).toBe("absent");
    expect(await tts.state("supertonic-ita")).toBe("installed");
    await tts.uninstall("supertonic-ita");
    expect(stored()).toEqual({});
  });
});

describe("uninstalling", () => {
  it("removes the voice's folder and forgets its engine", async () => {
    const { tts, stored, events } = setUp(MODEL);
    await tts.install("mms-eng");
    await tts.install("mms-fra");
    await tts.uninstall("mms-eng");
    expect(Object.keys(stored()).every((f) => f.startsWith("pelundra-tts/mms-fra/"))).toBe(true);
    expect(await tts.state("mms-eng")).toBe("absent");
    await tts.install("mms-eng");
    expect(events.filter((e) => e === "start mms-eng")).toHaveLength(2);
  });
});

describe("the installed size", () => {
  it("sums the recorded sizes of a complete install", async () => {
    const { tts, storage } = setUp({ "onnx/model_quantized.onnx": { size: 1_600_000 } });
    expect(await tts.installedSizeMB("mms-eng")).toBe(0);
    await tts.install("mms-eng");
    expect(await tts.installedSizeMB("mms-eng")).toBe(2);
    const manifest = JSON.parse((await storage.readText("mms-eng", MANIFEST_FILE))!);
    expect(manifest).toEqual({
      version: 1,
      modelId: "Xenova/mms-tts-eng",
      files: { "onnx_model_quantized.onnx": 1_600_000 },
      complete: true,
    });
  });
});
