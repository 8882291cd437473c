// Lines to dub, their slots, how long speech is fitted, the stretch itself and the WAV writer;
// the WAV files are read back by ffprobe.
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, describe, expect, it } from "vitest";
import { encodeWav16, fitSpeech, fitToSlot, groupCuesForDub, slotFor, timeStretch } from "./dub";

const cue = (startMs: number, endMs: number, text = "x") => ({ text, startMs, endMs });

describe("groupCuesForDub", () => {
  it.each([
    ["a 200 ms gap joins", [cue(0, 1000, "a"), cue(1200, 2000, "b")], [["a b", 0, 2000]]],
    [
      "a 350 ms gap does not",
      [cue(0, 1000, "a"), cue(1350, 2000, "b")],
      [
        ["a", 0, 1000],
        ["b", 1350, 2000],
      ],
    ],
    [
      "a 9000 ms span does not",
      [cue(0, 7000, "a"), cue(7200, 9000, "b")],
      [
        ["a", 0, 7000],
        ["b", 7200, 9000],
      ],
    ],
    ["exactly 8000 ms joins", [cue(0, 7000, "a"), cue(7200, 8000, "b")], [["a b", 0, 8000]]],
    [
      "an overlapping cue keeps the later end",
      [cue(0, 3000, "a"), cue(500, 1000, "b")],
      [["a b", 0, 3000]],
    ],
    [
      "blank and zero-length cues are skipped and do not break a group",
      [cue(0, 1000, " a "), cue(1100, 1200, "  "), cue(1150, 1150, "z"), cue(1300, 1900, "b")],
      [["a b", 0, 1900]],
    ],
  ])("%s", (_name, cues, expected) => {
    const got = groupCuesForDub(cues).map((g) => [g.text, g.startMs, g.endMs]);
    expect(got).toEqual(expected);
  });

  it("takes other limits", () => {
    const cues = [cue(0, 1000), cue(1200, 2000)];
    expect(groupCuesForDub(cues, { minSilenceMs: 100 })).toHaveLength(2);
    expect(groupCuesForDub(cues, { maxGroupMs: 1500 })).toHaveLength(2);
  });
});

describe("slotFor", () => {
  it.each([
    ["next line at 5000 ms", 2000, 3000, 5000, 2900],
    ["no following start", 2000, 3000, undefined, 1000],
    ["next line close: own duration", 2000, 3000, 3050, 1000],
    ["last line: up to 100 ms before the media's end", 2000, 3000, 10_000, 7900],
  ])("%s", (_name, startMs, endMs, next, slot) => {
    expect(slotFor({ text: "x", startMs, endMs }, next)).toBe(slot);
  });
});

describe("fitToSlot", () => {
  it.each([
    ["2000 ms in 1900 ms: accepted", 2000, 1900, "accept", undefined],
    ["2000 ms in 1600 ms: compressed by 0.8", 2000, 1600, "compress", 0.8],
    ["2000 ms in 1400 ms: capped at 1 / 1.35", 2000, 1400, "compress-capped", 1 / 1.35],
    ["exactly 8% over: accepted", 1080, 1000, "accept", undefined],
    ["exactly 35% over: compressed, not capped", 1350, 1000, "compress", 1000 / 1350],
    ["no speech", 0, 1000, "accept", undefined],
    ["no slot", 1000, 0, "accept", undefined],
    ["equal lengths", 1000, 1000, "accept", undefined],
  ])("%s", (_name, speech, slot, kind, ratio) => {
    const fit = fitToSlot(speech, slot);
    expect(fit.kind).toBe(kind);
    if (ratio !== undefined) expect("ratio" in fit && fit.ratio).toBeCloseTo(ratio, 12);
  });

  it("pads short speech by whole milliseconds, and accepts when that rounds to nothing", () => {
    expect(fitToSlot(1500.4, 2000)).toEqual({ kind: "pad", padMs: 500 });
    expect(fitToSlot(1999.6, 2000)).toEqual({ kind: "accept", overrun: 0 });
  });

  it("reports the overrun", () => {
    expect(fitToSlot(2000, 1900)).toMatchObject({ overrun: expect.closeTo(2000 / 1900 - 1, 12) });
    expect(fitToSlot(2000, 1400)).toMatchObject({ overrun: expect.closeTo(2000 / 1400 - 1, 12) });
  });
});

describe("fitSpeech", () => {
  const rate = 1000;
  const speech = (ms: number) => new Float32Array(ms).fill(0.5);

  it.each([
    ["padded speech keeps its samples", 1500, 2000, 1500, undefined],
    ["accepted speech keeps its samples", 2000, 1900, 2000, undefined],
    ["a 10% overrun is compressed without a note", 1100, 1000, 1000, undefined],
    [
      "a 25% overrun is compressed with a note",
      2000,
      1600,
      1600,
      "Group 3: speech compressed 25% to fit its slot — a slight speed-up may be audible.",
    ],
    [
      "a 43% overrun is capped and still spills",
      2000,
      1400,
      1481,
      "Group 3: the translation runs 43% over its time slot — compressed to the 35% ceiling, so it still spills ~6% into the next pause. Editing this line shorter would fix it.",
    ],
  ])("%s", (_name, speechMs, slotMs, length, warning) => {
    const fitted = fitSpeech(2, speech(speechMs), rate, slotMs);
    expect(fitted.audio.length).toBe(length);
    expect(fitted.warning).toBe(warning);
  });
});

describe("timeStretch", () => {
  const rate = 16_000;
  const sine = (n: number, hz = 220) =>
    Float32Array.from({ length: n }, (_, i) => Math.sin((2 * Math.PI * hz * i) / rate));
  const rms = (s: Float32Array, from = 0, to = s.length) => {
    let sum = 0;
    for (let i = from; i < to; i++) sum += (s[i] ?? 0) ** 2;
    return Math.sqrt(sum / (to - from));
  };

  it.each([0, -1, Number.NaN, Number.POSITIVE_INFINITY])("refuses the ratio %s", (ratio) => {
    expect(() => timeStretch(sine(10), rate, ratio)).toThrow(`invalid stretch ratio: ${ratio}`);
  });

  it("gives empty output for empty input, and a copy for a ratio within 0.001 of 1", () => {
    expect(timeStretch(new Float32Array(0), rate, 0.8)).toHaveLength(0);
    const input = sine(1000);
    const copy = timeStretch(input, rate, 1.0009);
    expect(copy).toEqual(input);
    expect(copy).not.toBe(input);
  });

  it("cuts or zero-pads input no longer than the 50 ms window", () => {
    const input = sine(800); // exactly the window at 16 kHz
    expect(Array.from(timeStretch(input, rate, 0.5))).toEqual(Array.from(input.subarray(0, 400)));
    const padded = timeStretch(input, rate, 1.5);
    expect(padded).toHaveLength(1200);
    expect(Array.from(padded.subarray(0, 800))).toEqual(Array.from(input));
    expect(padded.subarray(800).every((x) => x === 0)).toBe(true);
  });

  it.each([0.5, 0.8, 1 / 1.35, 1.25])(
    "stretches a sine by %s: length, no NaN, level kept",
    (ratio) => {
      const input = sine(rate); // one second
      const out = timeStretch(input, rate, ratio);
      expect(out).toHaveLength(Math.round(rate * ratio));
      expect(out.every((x) => Number.isFinite(x))).toBe(true);
      // The very first samples carry no window weight; away from the ends the level holds.
      expect(rms(out, 800, out.length - 800)).toBeGreaterThan(rms(input) * 0.6);
      expect(rms(out, 800, out.length - 800)).toBeLessThan(rms(input) * 1.2);
    },
  );

  it("keeps the window within the input at the end (odd window made even)", () => {
    // 22050 Hz gives a 1103-sample window, made 1104; stretching up reads past the end unless
    // the last windows are moved back.
    const input = Float32Array.from({ length: 5000 }, () => 0.25);
    const out = timeStretch(input, 22_050, 1.3);
    expect(out).toHaveLength(6500);
    expect(out.subarray(10).every((x) => Math.abs(x - 0.25) < 1e-5)).toBe(true);
  });
});

describe("encodeWav16", () => {
  const dir = mkdtempSync(join(tmpdir(), "pelundra-dub-"));
  afterAll(() => rmSync(dir, { recursive: true, force: true }));

  it("writes the header and clamps and scales the samples", () => {
    const bytes = encodeWav16([Float32Array.of(-1, 1, 2), Float32Array.of(-2, 0.5, -0.5)], 8000);
    const view = new DataView(bytes.buffer);
    const text = (at: number) => String.fromCharCode(...bytes.subarray(at, at + 4));
    expect([text(0), text(8), text(12), text(36)]).toEqual(["RIFF", "WAVE", "fmt ", "data"]);
    expect(bytes).toHaveLength(44 + 12);
    expect(view.getUint32(4, true)).toBe(36 + 12);
    expect(view.getUint16(20, true)).toBe(1);
    expect(view.getUint16(22, true)).toBe(2);
    expect(view.getUint32(24, true)).toBe(8000);
    expect(view.getUint32(28, true)).toBe(32_000);
    expect(view.getUint16(32, true)).toBe(4);
    expect(view.getUint16(34, true)).toBe(16);
    expect(view.getUint32(40, true)).toBe(12);
    const samples = Array.from({ length: 6 }, (_, i) => view.getInt16(44 + 2 * i, true));
    expect(samples).toEqual([-32768, -32768, 32767, 16384, 32767, -16384]);
  });

  it.each([
    [[], 8000, "encodeWav16: no channels"],
    [[new Float32Array(2)], 0, "encodeWav16: invalid sample rate 0"],
    [[new Float32Array(2)], 44_100.5, "encodeWav16: invalid sample rate 44100.5"],
    [[new Float32Array(2), new Float32Array(3)], 8000, "encodeWav16: channel length mismatch"],
  ])("refuses bad input (%#)", (channels, rate, message) => {
    expect(() => encodeWav16(channels, rate)).toThrow(message);
  });

  it.each([
    [1, 22_050, 33_075],
    [2, 48_000, 24_000],
  ])("is read by ffprobe: %s channel(s) at %s Hz", (count, rate, frames) => {
    const channels = Array.from({ length: count }, () =>
      Float32Array.from({ length: frames }, (_, i) => Math.sin(i / 10) * 0.5),
    );
    const path = join(dir, `${count}-${rate}.wav`);
    writeFileSync(path, encodeWav16(channels, rate));
    const out = execFileSync(
      "ffprobe",
      [
        "-v",
        "error",
        "-of",
        "json",
        "-show_streams",
        "-count_packets",
        "-select_streams",
        "a",
        path,
      ],
      { encoding: "utf8" },
    );
    const [stream] = (JSON.parse(out) as { streams: Record<string, string | number>[] }).streams;
    expect(stream).toMatchObject({
      codec_name: "pcm_s16le",
      sample_rate: String(rate),
      channels: count,
      bits_per_sample: 16,
    });
    expect(Number(stream?.["duration_ts"])).toBe(frames);
    expect(Number(stream?.["duration"])).toBeCloseTo(frames / rate, 4);
  });
});
