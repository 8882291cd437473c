// The real speech library against a stand-in of the model hub serving a tiny Whisper-shaped model.

import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { startStandInHub, type StandInHub } from "../../tests/support/speech-hub/hub";
import {
  TIMED_TEXT,
  UNTIMED_TEXT,
  tinyWhisperFiles,
} from "../../tests/support/speech-hub/tiny-whisper";
import { resampleTo16k } from "./audio";
import {
  getSpeechPipeline,
  installSpeechModel,
  pageRuntime,
  setSpeechRuntime,
  speechModelState,
} from "./loader";
import { readManifest } from "./manifest";
import { SPEECH_MODELS } from "./models";
import { openSpeechStore, type StoragePlatform } from "./store";
import { memoryCaches, memoryDirectory, readWav } from "../../tests/support/web/speech-kit";
import { transcribeClip, transcribeMedia } from "./transcribe";

const ID = SPEECH_MODELS.tiny.id;
const MODEL_FILES = [
  "config.json",
  "generation_config.json",
  "onnx_decoder_model_merged.onnx",
  "onnx_encoder_model.onnx",
  "preprocessor_config.json",
  "tokenizer.json",
  "tokenizer_config.json",
];
const spoken = (() => {
  const { samples, rate } = readWav("tests/support/fixtures/speech/spoken.wav");
  return resampleTo16k(samples, rate);
})();

let hub: StandInHub;
const files = tinyWhisperFiles();
beforeAll(async () => {
  hub = await startStandInHub(new Map([[ID, files]]));
});
afterAll(() => hub.close());
afterEach(() => {
  setSpeechRuntime(pageRuntime());
  hub.requests.length = 0;
  hub.faults.clear();
  vi.unstubAllGlobals();
});

function useStorage(platform: StoragePlatform, host = hub.url) {
  // Node has no WebAssembly runtime of its own here: the library's CPU device is "cpu".
  setSpeechRuntime({
    ...pageRuntime(),
    cpuDevice: "cpu",
    navigator: undefined,
    platform,
    modelHub: () => host,
  });
}

describe.each<[string, () => StoragePlatform]>([
  ["the origin-private file system", () => ({ storage: memoryDirectory(), writableFiles: true })],
  ["Cache Storage", () => ({ caches: memoryCaches(), origin: "pelundra://localhost" })],
])("installing into %s", (_, makePlatform) => {
  it("downloads once, then loads from storage with the hub out of reach", async () => {
    const platform = makePlatform();
    useStorage(platform);
    expect(await speechModelState("tiny")).toBe("absent");
    await installSpeechModel("tiny");
    expect(await speechModelState("tiny")).toBe("installed");
    const manifest = await readManifest(openSpeechStore("tiny", platform)!, ID);
    expect(Object.keys(manifest!.files).sort()).toEqual(MODEL_FILES);
    expect(manifest!.files["onnx_decoder_model_merged.onnx"]).toBe(
      files.get("onnx/decoder_model_merged.onnx")!.length,
    );

    // A fresh page: nothing held, and the hub's address leads nowhere.
    hub.requests.length = 0;
    useStorage(platform, "http://127.0.0.1:9/");
    const labels: string[] = [];
    const pipe = await getSpeechPipeline("tiny", (l) => labels.push(l));
    expect(labels[0]).toBe("Loading the speech model…");
    expect(hub.requests).toEqual([]);
    expect(
      (await pipe(spoken, { task: "transcribe", language: "en" })) as { text: string },
    ).toMatchObject({
      text: ` ${UNTIMED_TEXT}`,
    });
    // Loading and running the model takes seconds; on a busy machine, many.
  }, 60_000);
});

describe("a download that goes wrong", () => {
  it("names a misrouted host and leaves nothing that reads as installed", async () => {
    useStorage({ storage: memoryDirectory(), writableFiles: true });
    hub.faults.set("tokenizer.json", { html: true });
    await expect(installSpeechModel("tiny")).rejects.toThrow(
      "speech model download for tokenizer.json returned an HTML page — the model host is misrouted",
    );
    expect(await speechModelState("tiny")).toBe("partial");
  });

  it("stops half-way without an entry, and the next try fetches only what is missing", async () => {
    const platform = { storage: memoryDirectory(), writableFiles: true };
    useStorage(platform);
    // Both rungs of the ladder, so that neither can stand in for the other.
    hub.faults.set("onnx/decoder_model_merged.onnx", { cutAfter: 1000 });
    hub.faults.set("onnx/decoder_model_merged_quantized.onnx", { cutAfter: 1000 });
    // What broke, and that trying again is worth it; never the bare network error.
    await expect(installSpeechModel("tiny")).rejects.toThrow(
      new RegExp(
        `^the download of onnx/decoder_model_merged\.onnx from ${new URL(hub.url).host} broke off — the connection failed or was refused\. Retrying keeps the files already downloaded\.$`,
      ),
    );
    const manifest = await readManifest(openSpeechStore("tiny", platform)!, ID);
    expect(manifest?.files["onnx_decoder_model_merged.onnx"]).toBeUndefined();
    expect(manifest?.complete).toBe(false);
    expect(await speechModelState("tiny")).toBe("partial");

    hub.faults.clear();
    hub.requests.length = 0;
    await installSpeechModel("tiny");
    expect(await speechModelState("tiny")).toBe("installed");
    expect(hub.requests).toEqual([`${ID}/resolve/main/onnx/decoder_model_merged.onnx`]);
  });
});

describe("a hub that sends its files on to a download host", () => {
  it("installs from the download host, and names it when it cannot be reached", async () => {
    const front = await startStandInHub(new Map([[ID, files]]), { redirectTo: hub.url });
    try {
      useStorage({ storage: memoryDirectory(), writableFiles: true }, front.url);
      await installSpeechModel("tiny");
      expect(await speechModelState("tiny")).toBe("installed");
      expect(front.requests).toContain(`${ID}/resolve/main/onnx/encoder_model.onnx`);
      expect(hub.requests).toContain(`${ID}/resolve/main/onnx/encoder_model.onnx`);

      const gone = await startStandInHub(new Map());
      await gone.close();
      const nowhere = await startStandInHub(new Map([[ID, files]]), { redirectTo: gone.url });
      try {
        useStorage({ storage: memoryDirectory(), writableFiles: true }, nowhere.url);
        // The page cannot see where a failed redirect led: the hub's address is named.
        await expect(installSpeechModel("tiny")).rejects.toThrow(
          `the download of config.json from ${new URL(nowhere.url).host} broke off — the connection failed or was refused. Retrying keeps the files already downloaded.`,
        );
      } finally {
        await nowhere.close();
      }
    } finally {
      await front.close();
    }
  });
});

// The real model runs on the CPU in this process; a busy machine makes it slow, not wrong.
describe("transcribing with the tiny model", { timeout: 60_000 }, () => {
  // Web Audio stands in for decoding here; the application's own decoding is tested end to end.
  const decodeAs = (samples: Float32Array) =>
    vi.stubGlobal(
      "OfflineAudioContext",
      class {
        async decodeAudioData() {
          return {
            sampleRate: 16000,
            numberOfChannels: 1,
            length: samples.length,
            getChannelData: () => samples,
          };
        }
      },
    );

  it("finds the spoken stretch of the espeak recording and its language", async () => {
    useStorage({ storage: memoryDirectory(), writableFiles: true });
    decodeAs(spoken);
    const { segments, language } = await transcribeMedia(new Blob(["wav"]));
    expect(language).toBe("en");
    expect(segments).toHaveLength(1);
    expect(segments[0]!.text).toBe(TIMED_TEXT);
    // sox puts the speech between 1.51 s and 3.76 s.
    expect(segments[0]!.startMs).toBeGreaterThanOrEqual(1400);
    expect(segments[0]!.startMs).toBeLessThanOrEqual(1600);
    expect(segments[0]!.endMs).toBeGreaterThanOrEqual(3700);
    expect(segments[0]!.endMs).toBeLessThanOrEqual(3900);
  });

  it("keeps what the second window hears of a sentence that runs across the first one's edge", async () => {
    useStorage({ storage: memoryDirectory(), writableFiles: true });
    const long = new Float32Array(40 * 16000);
    long.set(spoken, 27.5 * 16000); // speech from about 29.0 s to 31.3 s
    decodeAs(long);
    const { segments } = await transcribeMedia(new Blob(["wav"]), { language: "en" });
    // The first window hears the sentence up to its edge; its rest, heard by the second window
    // too, follows on from there rather than being lost with the part heard twice.
    const [text, rest] = TIMED_TEXT.split(" ");
    expect(segments.map((s) => s.text)).toEqual([`${text} ${rest}`, rest]);
    expect(segments[0]!.startMs).toBeGreaterThanOrEqual(28_900);
    expect(segments[0]!.endMs).toBeGreaterThanOrEqual(29_900);
    expect(segments[0]!.endMs).toBeLessThanOrEqual(30_000);
    expect(segments[1]!.startMs).toBeGreaterThanOrEqual(segments[0]!.endMs);
    expect(segments[1]!.startMs).toBeLessThanOrEqual(30_100);
    expect(segments[1]!.endMs).toBeGreaterThanOrEqual(31_200);
    expect(segments[1]!.endMs).toBeLessThanOrEqual(31_400);
  });

  it("places speech late in a long file by its window, and hears nothing in silence", async () => {
    useStorage({ storage: memoryDirectory(), writableFiles: true });
    // The second window is 25–50 s, short enough for the library to take in one piece.
    const long = new Float32Array(50 * 16000);
    long.set(spoken, 40 * 16000); // speech from about 41.5 s to 43.8 s
    decodeAs(long);
    const { segments } = await transcribeMedia(new Blob(["wav"]), { language: "en" });
    expect(segments.map((s) => s.text)).toEqual([TIMED_TEXT]);
    expect(segments[0]!.startMs).toBeGreaterThanOrEqual(41_400);
    expect(segments[0]!.endMs).toBeLessThanOrEqual(43_900);

    expect(await transcribeClip(new Float32Array(16000), undefined, undefined, "tiny")).toEqual({
      text: "",
      detectedFlores: "eng_Latn",
    });
  });
});
