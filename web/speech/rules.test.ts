import { describe, expect, it } from "vitest";
import { makeAbortError, throwIfAborted } from "./abort";
import { resampleTo16k, speechSamples } from "./audio";
import { toWhisperLanguage, whisperToFlores } from "./language";
import { belongsToModel, modelFileName } from "./manifest";
import { micPressAction, micReleaseAction, type MicState } from "./mic";
import { SPEECH_MODELS, chooseSpeechModel, speechStoreName } from "./models";
import { wasmThreads } from "./runtime";
import { chunksToSegments, mediaWindow } from "./transcribe";

const ID = SPEECH_MODELS.tiny.id;

describe("choosing a model", () => {
  it.each([
    [{ deviceMemory: 8 }, "small"],
    [{ deviceMemory: 16 }, "small"],
    [{ deviceMemory: 4 }, "tiny"],
    [{ deviceMemory: "8" }, "tiny"],
    [{}, "tiny"],
    [undefined, "tiny"],
  ])("%j → %s", (nav, key) => {
    expect(chooseSpeechModel(nav)).toBe(key);
  });

  it("names one store per model", () => {
    expect(speechStoreName("tiny")).toBe("pelundra-stt");
    expect(speechStoreName("small")).toBe("pelundra-stt-small");
  });

  it.each([
    [undefined, 3],
    [1, 2],
    [3, 2],
    [4, 3],
    [8, 4],
  ])("with %s cores the runtime gets %i threads", (cores, threads) => {
    expect(wasmThreads(cores)).toBe(threads);
  });
});

describe("stored file names", () => {
  it.each([
    [
      `https://huggingface.co/${ID}/resolve/main/onnx/decoder_model_merged.onnx`,
      "onnx_decoder_model_merged.onnx",
    ],
    [`https://huggingface.co/${ID}/resolve/main/config.json`, "config.json"],
    [`/models/${ID}/tokenizer.json`, "tokenizer.json"],
    [`https://huggingface.co/${ID}/resolve/v1.2%20beta/a b/c?.json`, "a_b_c_.json"],
    [`https://huggingface.co/${ID}/raw/x.json`, "raw_x.json"],
    ["https://elsewhere.example/file name.bin", "https_elsewhere.example_file_name.bin"],
  ])("%s → %s", (url, name) => {
    expect(modelFileName(url, ID)).toBe(name);
  });

  it("knows which addresses are the model's", () => {
    expect(belongsToModel(`https://huggingface.co/${ID}/resolve/main/config.json`, ID)).toBe(true);
    expect(belongsToModel(`https://huggingface.co/${ID}-large/resolve/main/config.json`, ID)).toBe(
      false,
    );
    expect(belongsToModel("https://cdn.example/ort.wasm", ID)).toBe(false);
  });
});

describe("resampling to 16 kHz", () => {
  it("turns a second at 44.1 kHz into 16000 samples, interpolating between neighbours", () => {
    const ramp = Float32Array.from({ length: 44100 }, (_, i) => i);
    const out = resampleTo16k(ramp, 44100);
    expect(out.length).toBe(16000);
    expect(out[1]).toBeCloseTo(2.75625, 3);
    expect(out[15999]).toBeCloseTo(15999 * 2.75625, 1);
  });

  it("copies audio within a hertz of 16 kHz", () => {
    const input = Float32Array.of(0.1, 0.2, 0.3);
    const out = resampleTo16k(input, 16000.5);
    expect(Array.from(out)).toEqual(Array.from(input));
    expect(out).not.toBe(input);
  });

  it("keeps at least one sample and reads past the end as the last sample", () => {
    expect(resampleTo16k(Float32Array.of(0.5), 48000)).toEqual(Float32Array.of(0.5));
    expect(Array.from(resampleTo16k(Float32Array.of(0, 1), 8000))).toEqual([0, 0.5, 1, 1]);
  });

  it.each([0, -8000, NaN])("refuses the rate %s", (rate) => {
    expect(() => resampleTo16k(new Float32Array(4), rate)).toThrow(`invalid sample rate: ${rate}`);
  });

  // A decoded buffer goes to the model's samples in one array: the same values as averaging its
  // channels and resampling that, without the copies in between.
  const buffer = (rate: number, ...channels: number[][]) => ({
    sampleRate: rate,
    numberOfChannels: channels.length,
    length: channels[0]!.length,
    getChannelData: (c: number) => Float32Array.from(channels[c]!),
  });
  it.each<[string, ReturnType<typeof buffer>, boolean, number[]]>([
    ["mono at 16 kHz as it is", buffer(16000, [0.1, 0.2, 0.3]), true, [0.1, 0.2, 0.3]],
    ["two channels averaged", buffer(16000, [0.2, 0.4], [0.6, 0.8]), true, [0.4, 0.6]],
    ["a recording's channel 0 only", buffer(16000, [0.2, 0.4], [0.6, 0.8]), false, [0.2, 0.4]],
    [
      "stereo at 8 kHz averaged and resampled",
      buffer(8000, [0, 1], [0, 0]),
      true,
      [0, 0.25, 0.5, 0.5],
    ],
  ])("takes %s", (_, decoded, mixDown, expected) => {
    const out = Array.from(speechSamples(decoded, mixDown));
    expect(out).toHaveLength(expected.length);
    out.forEach((v, i) => expect(v).toBeCloseTo(expected[i]!, 6));
  });
});

describe("language codes", () => {
  it.each([
    ["nb-NO", "no"],
    ["zh_Hant", "zh"],
    ["EN-us", "en"],
    ["de", "de"],
  ])("the model's code of %s is %s", (tag, code) => {
    expect(toWhisperLanguage(tag)).toBe(code);
  });

  it.each([
    ["no", "nob_Latn"],
    [" EN ", "eng_Latn"],
    ["de", "deu_Latn"],
    ["xx", null],
    ["", null],
    [null, null],
  ])("the FLORES code of %j is %j", (code, flores) => {
    expect(whisperToFlores(code)).toBe(flores);
  });
});

describe("the microphone button", () => {
  it.each<[MicState, boolean, string]>([
    ["recording", true, "stopAndTranscribe"],
    ["recording", false, "stopAndTranscribe"],
    ["transcribing", true, "none"],
    ["idle", true, "record"],
    ["idle", false, "offerInstall"],
  ])("a press while %s (installed: %s) → %s", (state, installed, action) => {
    expect(micPressAction(state, installed)).toBe(action);
  });

  it.each<[MicState, number, string]>([
    ["recording", 599, "none"],
    ["recording", 600, "stopAndTranscribe"],
    ["idle", 5000, "none"],
    ["transcribing", 5000, "none"],
  ])("a release while %s after %i ms → %s", (state, held, action) => {
    expect(micReleaseAction(state, held)).toBe(action);
  });
});

describe("segments from a pipeline result", () => {
  it("places chunks at the window's offset and skips the unusable ones", () => {
    const result = {
      chunks: [
        { text: "  Hello ", timestamp: [0.5, 1.25] as [number, number] },
        { text: "   ", timestamp: [1.3, 2] as [number, number] },
        { text: "no start", timestamp: [null, 2] as [null, number] },
        { text: "open end", timestamp: [2.5, null] as [number, null] },
        { text: "no pair" },
        { text: "backwards", timestamp: [3, 3] as [number, number] },
      ],
    };
    expect(chunksToSegments(result, 25_000, 40_000)).toEqual([
      { text: "Hello", startMs: 25_500, endMs: 26_250 },
      { text: "open end", startMs: 27_500, endMs: 40_000 },
    ]);
  });

  it("reads no segments from a result without chunks", () => {
    expect(chunksToSegments({ text: "x" }, 0, 1000)).toEqual([]);
  });

  it.each([
    [0, 40 * 16000, { start: 0, end: 30 * 16000 }],
    [30 * 16000, 40 * 16000, { start: 25 * 16000, end: 40 * 16000 }],
    [30 * 16000, 600 * 16000, { start: 25 * 16000, end: 150 * 16000 }],
    [0, 8000, { start: 0, end: 8000 }],
  ])("the window at %i of %i samples is %j", (position, length, window) => {
    expect(mediaWindow(position, length)).toEqual(window);
  });
});

describe("cancellation", () => {
  it("throws an AbortError named and worded as the pages expect, only once aborted", () => {
    const controller = new AbortController();
    expect(() => throwIfAborted(controller.signal)).not.toThrow();
    expect(() => throwIfAborted(undefined)).not.toThrow();
    controller.abort();
    let caught: unknown;
    try {
      throwIfAborted(controller.signal);
    } catch (e) {
      caught = e;
    }
    expect(caught).toBeInstanceOf(DOMException);
    expect(caught).toMatchObject({ name: "AbortError", message: "aborted" });
    expect(makeAbortError("Mint cancelled")).toMatchObject({
      name: "AbortError",
      message: "Mint cancelled",
    });
  });
});
