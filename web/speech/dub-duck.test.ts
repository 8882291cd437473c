// The dips of the source track under dubbed speech: which speech shares a dip, and the curve.
import { describe, expect, it } from "vitest";
import { DUCK_GAIN, duckingEnvelope, speechIntervals } from "./dub-duck";

const RATE = 1000; // one sample per millisecond keeps the lengths readable
const line = (startMs: number, ms: number) => ({
  startMs,
  audio: new Float32Array(ms),
  sampleRate: RATE,
});

describe("speechIntervals", () => {
  it.each([
    ["200 ms apart: one dip", [line(1000, 500), line(1700, 300)], [[1000, 2000]]],
    [
      "300 ms apart: two",
      [line(1000, 500), line(1800, 300)],
      [
        [1000, 1500],
        [1800, 2100],
      ],
    ],
    [
      "out of order, empty speech dropped",
      [line(3000, 100), line(0, 0), line(500, 100)],
      [
        [500, 600],
        [3000, 3100],
      ],
    ],
    ["a line inside another keeps the later end", [line(0, 1000), line(200, 100)], [[0, 1000]]],
  ])("%s", (_name, lines, expected) => {
    expect(speechIntervals(lines).map((i) => [i.startMs, i.endMs])).toEqual(expected);
  });

  it("measures speech at its own sample rate", () => {
    const [interval] = speechIntervals([
      { startMs: 100, audio: new Float32Array(24_000), sampleRate: 16_000 },
    ]);
    expect(interval).toEqual({ startMs: 100, endMs: 1600 });
  });
});

describe("duckingEnvelope", () => {
  const points = (intervals: [number, number][], totalMs: number) =>
    duckingEnvelope(
      intervals.map(([startMs, endMs]) => ({ startMs, endMs })),
      totalMs,
    ).map((p) => [p.timeMs, Math.round(p.gain * 1000) / 1000]);
  const dip = Math.round(DUCK_GAIN * 1000) / 1000;

  it("dips to about 0.224 (−13 dB)", () => expect(dip).toBe(0.224));

  it.each([
    [
      "one interval",
      [[1000, 2000]],
      5000,
      [
        [880, 1],
        [1000, dip],
        [2000, dip],
        [2120, 1],
      ],
    ],
    [
      "clamped at the start and the end",
      [[50, 4950]],
      5000,
      [
        [0, 1],
        [50, dip],
        [4950, dip],
        [5000, 1],
      ],
    ],
    [
      "ramps never go back in time",
      [
        [0, 1000],
        [1100, 1500],
      ],
      3000,
      [
        [0, 1],
        [0, dip],
        [1000, dip],
        [1120, 1],
        [1120, 1],
        [1120, dip],
        [1500, dip],
        [1620, 1],
      ],
    ],
  ] as [string, [number, number][], number, number[][]][])(
    "%s",
    (_name, intervals, total, expected) => {
      expect(points(intervals, total)).toEqual(expected);
    },
  );
});
