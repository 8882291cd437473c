import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { startStandInHub, type StandInHub } from "../../../tests/support/speech-hub/hub";
import {
  PACK_SAMPLE_RATE,
  PACK_STORED_NAMES,
  STEP_LEVEL,
  packSamples,
  tinySupertonicFiles,
} from "../../../tests/support/speech-hub/tiny-voices";
import { newManifest } from "../manifest";
import { voiceCacheAdapter } from "./cache-adapter";
import { requireVoice, type NeuralVoice } from "./catalog";
import type { EngineContext } from "./engine";
import { pageVoiceRuntime, type VoiceRuntime } from "./runtime";
import { createNeuralTts } from "./service";
import { gaussianNoise, loadSupertonic, readSupertonicConfig, styleValues } from "./supertonic";
import { memoryVoiceStorage } from "../../../tests/support/web/voices-kit";

const ITA = requireVoice("supertonic-ita");
const ENG = requireVoice("supertonic-eng");
// ONNX Runtime Web's own build for Node: the engine runs on its "cpu" device there.
let hubAddress = "";
const NODE_RUNTIME: Partial<VoiceRuntime> = {
  importOrt: () => import("onnxruntime-web"),
  modelHub: () => hubAddress,
};
const PAUSE = Math.floor(0.3 * PACK_SAMPLE_RATE);

let hub: StandInHub;
beforeAll(async () => {
  hub = await startStandInHub(new Map([[ITA.modelId, tinySupertonicFiles()]]));
  hubAddress = hub.url;
});
afterAll(() => hub.close());
afterEach(() => {
  hub.requests.length = 0;
  hub.faults.clear();
});

const packService = (storage = memoryVoiceStorage().storage) =>
  createNeuralTts({ storage, runtime: NODE_RUNTIME });

describe("the pack's engine on the tiny graphs", { timeout: 60_000 }, () => {
  it("installs into the pack's folder and speaks a sentence in four denoising steps", async () => {
    const { storage, files } = memoryVoiceStorage();
    const tts = packService(storage);
    await tts.install("supertonic-ita");
    expect(hub.requests).toEqual(
      [
        "onnx/tts.json",
        "onnx/unicode_indexer.json",
        "onnx/duration_predictor.onnx",
        "onnx/text_encoder.onnx",
        "onnx/vector_estimator.onnx",
        "onnx/vocoder.onnx",
        "voice_styles/F1.json",
      ].map((f) => `${ITA.modelId}/resolve/main/${f}`),
    );
    expect(Object.keys(files()).sort()).toEqual([
      ...PACK_STORED_NAMES.map((f) => `pelundra-tts/supertonic-3-q8ve/${f}`),
      "pelundra-tts/supertonic-ita/manifest.json",
    ]);
    expect(await tts.state("supertonic-ita")).toBe("installed");

    const { audio, sampleRate } = await tts.synthesize("Ciao mondo", "supertonic-ita");
    expect(sampleRate).toBe(PACK_SAMPLE_RATE);
    // "<it>Ciao mondo.</it>": 20 tokens of 0.05 s, at speed 1.05, in whole latent frames.
    expect(audio).toHaveLength(packSamples(20));
    // Each step adds one level: four steps ran, the first without the noise.
    expect(new Set(audio)).toEqual(new Set([Math.fround(4 * STEP_LEVEL)]));
    expect(tts.backend()).toBe("wasm");
  });

  it("speaks three long sentences as three chunks with two pauses", async () => {
    const tts = packService();
    await tts.install("supertonic-eng");
    const sentence = (c: string) => c.repeat(249) + ".";
    const { audio } = await tts.synthesize(
      [sentence("a"), sentence("b"), sentence("c")].join(" "),
      "supertonic-eng",
    );
    const chunk = packSamples(250 + "<en></en>".length);
    expect(audio).toHaveLength(3 * chunk + 2 * PAUSE);
    for (const start of [chunk, 2 * chunk + PAUSE]) {
      expect(audio.subarray(start, start + PAUSE).every((s) => s === 0)).toBe(true);
      expect(audio[start - 1]).not.toBe(0);
      expect(audio[start + PAUSE]).not.toBe(0);
    }
  });

  it("loads a second voice of the pack from the first one's files without the hub", async () => {
    const { storage } = memoryVoiceStorage();
    await packService(storage).install("supertonic-eng");
    hub.requests.length = 0;
    const later = packService(storage);
    await later.install("supertonic-ita");
    await later.synthesize("Buongiorno", "supertonic-ita");
    expect(hub.requests).toEqual([]);
  });

  it("names a file the hub does not have", async () => {
    const files = tinySupertonicFiles();
    files.delete("voice_styles/F1.json");
    const local = await startStandInHub(new Map([[ITA.modelId, files]]));
    try {
      hubAddress = local.url;
      await expect(packService().install("supertonic-ita")).rejects.toThrow(
        "supertonic: voice_styles/F1.json -> HTTP 404",
      );
    } finally {
      hubAddress = hub.url;
      await local.close();
    }
  });

  it("refuses a misrouted download and records nothing of it", async () => {
    hub.faults.set("onnx/unicode_indexer.json", { html: true });
    const tts = packService();
    await expect(tts.install("supertonic-ita")).rejects.toThrow(
      "voice download for onnx_unicode_indexer.json returned an HTML page — the model host is misrouted",
    );
    expect(await tts.state("supertonic-ita")).toBe("partial");
  });
});

describe("what the engine needs", () => {
  const context = (voice: NeuralVoice, runtime: Partial<VoiceRuntime>): EngineContext => {
    const { storage } = memoryVoiceStorage();
    return {
      voice,
      cache: voiceCacheAdapter({ voice, storage, manifest: newManifest(voice.modelId) }),
      load: {},
      runtime: { ...pageVoiceRuntime(), ...NODE_RUNTIME, ...runtime },
    };
  };

  it.each<[string, NeuralVoice, Partial<VoiceRuntime>, string]>([
    [
      "a catalogue entry with its language and pack",
      requireVoice("mms-eng"),
      {},
      "supertonic loader needs the catalog entry (language + pack id)",
    ],
    [
      "a runtime with sessions and tensors",
      ENG,
      { importOrt: async () => ({ Tensor: class {} }) },
      "supertonic: onnxruntime-web exposed no InferenceSession/Tensor",
    ],
  ])("%s", async (_, voice, runtime, message) => {
    await expect(loadSupertonic(context(voice, runtime))).rejects.toThrow(message);
  });

  it("reads a voice style whose values fill its dimensions, and nothing else", () => {
    expect(
      styleValues({
        dims: [1, 2, 2],
        data: [
          [
            [1, 2],
            [3, 4],
          ],
        ],
      }),
    ).toEqual({
      values: Float32Array.of(1, 2, 3, 4),
      dims: [1, 2, 2],
    });
    expect(() =>
      styleValues({
        dims: [1, 2, 3],
        data: [
          [
            [1, 2],
            [3, 4],
          ],
        ],
      }),
    ).toThrow("supertonic: voice style has 4 values but dims 1x2x3 need 6");
  });

  it("takes 44100 Hz when the configuration names no rate", () => {
    const config = {
      ae: { base_chunk_size: 512 },
      ttl: { chunk_compress_factor: 6, latent_dim: 24 },
    };
    expect(readSupertonicConfig(config)).toEqual({ sampleRate: 44100, chunk: 3072, channels: 144 });
  });

  it("draws standard normal noise, never from a zero", () => {
    const values = [0, 0.25, 0.5, 0.5];
    const noise = gaussianNoise(2, () => values.shift()!);
    expect(noise[0]).toBeCloseTo(Math.sqrt(-2 * Math.log(0.0001)) * Math.cos(Math.PI / 2), 5);
    expect(noise[1]).toBeCloseTo(Math.sqrt(-2 * Math.log(0.5)) * -1, 5);
  });
});
