// @vitest-environment happy-dom
import { describe, expect, it } from "vitest";
import {
  buildSubtitleExport,
  findSplitPoint,
  formatCueClock,
  formatCueTimestamp,
  readingSpeed,
  segmentsToCues,
  subtitleFileName,
  writeBilingualSrt,
  writeSrt,
  writeTranscript,
  writeVtt,
  type SubtitleCue,
  type TimedText,
} from "./subtitles";

const cue = (text: string, startMs: number, endMs: number): SubtitleCue => ({
  text,
  startMs,
  endMs,
});

describe("segmentsToCues", () => {
  const LONG = "This first cue is long enough";
  it.each<[string, TimedText[], SubtitleCue[]]>([
    [
      "a small first segment is lengthened, then cut back to keep the gap",
      [cue("Hi", 0, 400), cue("there, how are you doing today?", 500, 2500)],
      [cue("Hi", 0, 400), cue("there, how are you doing today?", 500, 2500)],
    ],
    [
      "a small segment 300 ms after a cue joins it",
      [cue(LONG, 0, 2000), cue("ok", 2300, 2600)],
      [cue(`${LONG} ok`, 0, 2600)],
    ],
    [
      "a small segment 301 ms after a cue stays apart",
      [cue(LONG, 0, 2000), cue("ok", 2301, 2601)],
      [cue(LONG, 0, 2000), cue("ok", 2301, 3301)],
    ],
    [
      "a short-lived but wordy segment is small too",
      [cue(LONG, 0, 2000), cue("and then a few more words", 2100, 2900)],
      [cue(`${LONG} and then a few more words`, 0, 2900)],
    ],
    [
      "a small segment that would stretch the cue past its longest stays apart",
      [cue(LONG, 0, 6000), cue("ok", 6100, 7100)],
      [cue(LONG, 0, 6000), cue("ok", 6100, 7100)],
    ],
    [
      "white space is made single; empty, untimed and backward segments are dropped",
      [
        cue("  two \n\t words  ", 3000, 5000),
        cue("   ", 0, 1000),
        cue("twelve chars", 1000, 1000),
        cue("backwards in time", 2000, 1500),
        cue("not a time", Number.NaN, 900),
        cue("endless", 100, Infinity),
      ],
      [cue("two words", 3000, 5000)],
    ],
    [
      "segments are put in order of their start",
      [cue("the second sentence", 4000, 6000), cue("the first sentence", 1000, 3000)],
      [cue("the first sentence", 1000, 3000), cue("the second sentence", 4000, 6000)],
    ],
    [
      "a 10 s cue splits at its sentence end, its time in proportion to the characters",
      [cue("We waited by the old harbour wall. Then we went home.", 0, 10_000)],
      // 34 and 18 characters: the cut is at 6538 ms, and the gap moves the first end back.
      [cue("We waited by the old harbour wall.", 0, 6438), cue("Then we went home.", 6538, 10_000)],
    ],
    [
      "a piece still too long splits again, at a clause end when no sentence end is left",
      [
        cue(
          "The harbour was quiet that morning, and the boats stayed in. Nobody went out.",
          0,
          10_000,
        ),
      ],
      [
        cue("The harbour was quiet that morning,", 0, 4583),
        cue("and the boats stayed in.", 4683, 7795),
        cue("Nobody went out.", 7895, 10_000),
      ],
    ],
    [
      "a long cue without a break is cut to the longest duration",
      [cue("Supercalifragilisticexpialidocious", 0, 9000)],
      [cue("Supercalifragilisticexpialidocious", 0, 7000)],
    ],
    [
      "a cue that the next one starts inside is cut down to 1 ms, never less",
      [cue("the first one talks", 1000, 3000), cue("the second one interrupts", 1050, 3000)],
      [cue("the first one talks", 1000, 1001), cue("the second one interrupts", 1050, 3000)],
    ],
  ])("%s", (_name, segments, expected) => {
    expect(segmentsToCues(segments)).toEqual(expected);
  });

  it("takes other limits and leaves the given segments alone", () => {
    const segments = [cue("one two three four five six", 0, 4000), cue("Hi", 4000, 4500)];
    const before = structuredClone(segments);
    expect(segmentsToCues(segments, { maxDurMs: 3000, minDurMs: 500, mergeGapMs: 0 })).toEqual([
      cue("one two three four", 0, 2669),
      cue("five six", 2769, 3900),
      cue("Hi", 4000, 4500),
    ]);
    expect(segments).toEqual(before);
  });

  // The model's 20 ms frames and the least duration can both carry a last cue past the sound.
  it.each<[string, TimedText[], SubtitleCue[]]>([
    [
      "a last word lengthened to the least duration",
      [cue("first line of the talk", 2000, 5000), cue("the very last words", 11_600, 11_900)],
      [cue("first line of the talk", 2000, 5000), cue("the very last words", 11_600, 12_000)],
    ],
    [
      "speech heard up to the next frame after the end",
      [cue("it runs on to the end", 10_800, 12_020)],
      [cue("it runs on to the end", 10_800, 12_000)],
    ],
    ["a segment starting at the end", [cue("nothing left to show", 12_000, 12_020)], []],
    [
      "cues well inside the sound",
      [cue("first line of the talk", 2000, 5000)],
      [cue("first line of the talk", 2000, 5000)],
    ],
  ])("ends no cue past the media's end: %s", (_name, segments, expected) => {
    expect(segmentsToCues(segments, { mediaEndMs: 12_000 })).toEqual(expected);
  });
});

describe("findSplitPoint", () => {
  it.each<[string, number, number | null]>([
    // A sentence end beats a nearer clause end or space.
    ["Yes. No, maybe not today", 0.9, 5],
    // A clause end beats a nearer space.
    ["one, two three four", 0.9, 5],
    // Spaces alone: the nearest to the target.
    ["alpha beta gamma", 0.5, 6],
    // Two positions as near as each other: the earlier.
    ["a b c", 0.5, 2],
    // A closing quote or bracket stays with its sentence.
    ['He said "stop." Then he left', 0.1, 16],
    ["(It rained.) We stayed", 0.1, 13],
    ["Wait… what now", 0.1, 6],
    ["你好。 再见", 0.5, 4],
    // A break at either end splits nothing.
    ["word ", 0.5, null],
    ["unbroken", 0.5, null],
  ])("%j at %d → %j", (text, fraction, expected) => {
    expect(findSplitPoint(text, fraction)).toBe(expected);
  });
});

describe("readingSpeed", () => {
  it.each<[string, number, number, number]>([
    ["a".repeat(17), 0, 1000, 17],
    ["a".repeat(18), 0, 1000, 18],
    ["ab\ncd", 0, 1000, 4],
    ["a".repeat(10), 0, 3000, 3.3],
    ["a", 500, 500, Infinity],
    ["a", 600, 500, Infinity],
    ["a", Number.NaN, 500, Infinity],
  ])("%j from %d to %d ms → %d", (text, start, end, expected) => {
    expect(readingSpeed(text, start, end)).toBe(expected);
  });
});

describe("times", () => {
  it.each<[number, string, string]>([
    [3_723_004, ",", "01:02:03,004"],
    [1000, ".", "00:00:01.000"],
    [-250, ",", "00:00:00,000"],
    [1.6, ",", "00:00:00,002"],
    [59_999.6, ",", "00:01:00,000"],
    [360_000_000, ",", "100:00:00,000"],
  ])("stamp of %d ms with %j is %s", (ms, separator, expected) => {
    expect(formatCueTimestamp(ms, separator)).toBe(expected);
  });

  it.each<[number, string]>([
    [65_300, "1:05.3"],
    [0, "0:00.0"],
    [-400, "0:00.0"],
    [9_950, "0:10.0"],
    [59_960, "1:00.0"],
    [600_040, "10:00.0"],
  ])("clock of %d ms is %s", (ms, expected) => {
    expect(formatCueClock(ms)).toBe(expected);
  });
});

describe("writers", () => {
  const CUES = [cue("Hello", 1000, 2500), cue("Good to see you", 3_723_004, 3_725_000)];

  it("write SRT, WebVTT, bilingual SRT and the transcript byte for byte", () => {
    expect(writeSrt(CUES)).toBe(
      "1\n00:00:01,000 --> 00:00:02,500\nHello\n\n2\n01:02:03,004 --> 01:02:05,000\nGood to see you\n",
    );
    expect(writeVtt(CUES)).toBe(
      "WEBVTT\n\n1\n00:00:01.000 --> 00:00:02.500\nHello\n\n2\n01:02:03.004 --> 01:02:05.000\nGood to see you\n",
    );
    expect(writeBilingualSrt(CUES, ["  Bonjour ", " "])).toBe(
      "1\n00:00:01,000 --> 00:00:02,500\nBonjour\nHello\n\n2\n01:02:03,004 --> 01:02:05,000\nGood to see you\n",
    );
    expect(writeTranscript(CUES)).toBe("Hello\nGood to see you");
  });

  it("write markup characters in WebVTT as character references, in SRT as they are", () => {
    const heard = [cue("Fish & chips <3 > all", 0, 1000)];
    expect(writeVtt(heard)).toBe(
      "WEBVTT\n\n1\n00:00:00.000 --> 00:00:01.000\nFish &amp; chips &lt;3 &gt; all\n",
    );
    expect(writeSrt(heard)).toBe("1\n00:00:00,000 --> 00:00:01,000\nFish & chips <3 > all\n");
  });

  it("write nothing but the header for no cues", () => {
    expect(writeSrt([])).toBe("");
    expect(writeVtt([])).toBe("WEBVTT\n\n");
    expect(writeTranscript([])).toBe("");
  });

  // A blank line inside a cue would end it early and turn the rest into a broken block.
  it.each<[string, string]>([
    ["srt", "1\n00:00:01,000 --> 00:00:02,500\nBonjour\nle monde\n"],
    ["vtt", "WEBVTT\n\n1\n00:00:01.000 --> 00:00:02.500\nBonjour\nle monde\n"],
    ["bilingual", "1\n00:00:01,000 --> 00:00:02,500\nBonjour\nle monde\nHello\n"],
  ])("keep a translation's paragraphs inside its %s cue", (format, expected) => {
    expect(buildSubtitleExport(format, [CUES[0]!], ["Bonjour\n\n \r\nle monde"])).toBe(expected);
    expect(buildSubtitleExport(format, [CUES[0]!], ["Bonjour\r\rle monde"])).toBe(expected);
  });
});

describe("buildSubtitleExport", () => {
  const CUES = [cue("Hello", 1000, 2500), cue("Goodbye", 3000, 4500)];
  it.each<[string, string[], string]>([
    ["txt", [], "Hello\nGoodbye"],
    ["txt", ["Bonjour", "Au revoir"], "Bonjour\nAu revoir"],
    // A missing or blank translation keeps the heard text, so no cue is written empty.
    ["txt", ["Bonjour"], "Bonjour\nGoodbye"],
    ["txt", ["Bonjour", "  "], "Bonjour\nGoodbye"],
    [
      "vtt",
      ["Bonjour", "Au revoir"],
      "WEBVTT\n\n1\n00:00:01.000 --> 00:00:02.500\nBonjour\n\n2\n00:00:03.000 --> 00:00:04.500\nAu revoir\n",
    ],
    [
      "srt",
      ["Bonjour", "Au revoir"],
      "1\n00:00:01,000 --> 00:00:02,500\nBonjour\n\n2\n00:00:03,000 --> 00:00:04,500\nAu revoir\n",
    ],
    // Any other format is SRT.
    [
      "ass",
      [],
      "1\n00:00:01,000 --> 00:00:02,500\nHello\n\n2\n00:00:03,000 --> 00:00:04,500\nGoodbye\n",
    ],
    [
      "bilingual",
      ["Bonjour"],
      "1\n00:00:01,000 --> 00:00:02,500\nBonjour\nHello\n\n2\n00:00:03,000 --> 00:00:04,500\nGoodbye\n",
    ],
  ])("%s with %j", (format, translations, expected) => {
    expect(buildSubtitleExport(format, CUES, translations)).toBe(expected);
  });
});

describe("subtitleFileName", () => {
  it.each<[string, string, string | null, string]>([
    ["talk.mp4", "srt", "fra_Latn", "talk.fr.srt"],
    ["talk.mp4", "bilingual", "fra_Latn", "talk.bilingual.srt"],
    ["talk.mp4", "srt", null, "talk.srt"],
    ["talk.mp4", "txt", "deu_Latn", "talk.de.txt"],
    ["talk.mp4", "vtt", "zho_Hans", "talk.zh.vtt"],
    [".mp4", "srt", null, "subtitles.srt"],
    ["a.b.webm", "vtt", null, "a.b.vtt"],
    ["interview", "srt", null, "interview.srt"],
    ["clip.mp4~", "srt", null, "clip.mp4~.srt"],
    ["subtitles", "vtt", null, "subtitles.vtt"],
  ])("%j as %s into %j → %s", (name, format, target, expected) => {
    expect(subtitleFileName(name, format, target)).toBe(expected);
  });

  it("refuses a target that is not a language", () => {
    expect(() => subtitleFileName("talk.mp4", "srt", "xxx_Xxxx")).toThrow();
  });
});
