// A dubbing run with stand-in recognizer, translator and voice: order, failures, the
// translator's release, warnings, aborts at every stage, and the slots the lines get.
import { describe, expect, it, vi } from "vitest";
import { dubMedia, runPool, type DubServices, type DubStage } from "./dub-run";
import { segmentsToCues } from "./subtitles";

const RATE = 1000;
const SEGMENTS = [
  { text: "One.", startMs: 0, endMs: 1000 },
  { text: "Two.", startMs: 2000, endMs: 3000 },
  { text: "Three.", startMs: 5000, endMs: 6000 },
];

function services(overrides: Partial<DubServices> = {}, log: string[] = []): DubServices {
  return {
    transcribe: async (_file, { onProgress }) => {
      onProgress?.({ phase: "decode", pct: 50 });
      onProgress?.({ phase: "transcribe", pct: 40, partialSegments: SEGMENTS.slice(0, 1) });
      return { segments: SEGMENTS, language: "en" };
    },
    translate: async (text) => {
      log.push(`translate ${text}`);
      return { text: `FR ${text}`, warnings: ["glossary term missed", `w ${text.length % 3}`] };
    },
    tts: {
      synthesize: async (text) => {
        log.push(`speak ${text}`);
        return { audio: new Float32Array(500).fill(0.1), sampleRate: RATE };
      },
    },
    voiceId: "fra-test",
    segmentsToCues: (s) => segmentsToCues(s),
    ...overrides,
  };
}

describe("runPool", () => {
  it("keeps results by index with two at a time", async () => {
    const delays = [30, 5, 10, 1];
    let running = 0;
    let most = 0;
    const out = await runPool(4, 2, async (i) => {
      most = Math.max(most, ++running);
      await new Promise((r) => setTimeout(r, delays[i]));
      running -= 1;
      return i * 10;
    });
    expect(out).toEqual([0, 10, 20, 30]);
    expect(most).toBe(2);
  });

  it("starts nothing after the first failure, lets the running finish, and raises the first error", async () => {
    const started: number[] = [];
    const failure = runPool(6, 2, async (i) => {
      started.push(i);
      await new Promise((r) => setTimeout(r, i === 0 ? 20 : 1));
      if (i === 1) throw new Error("first");
      if (i === 0) throw new Error("second");
      return i;
    });
    await expect(failure).rejects.toThrow("first");
    expect(started).toEqual([0, 1]);
  });
});

describe("dubMedia", () => {
  it("transcribes, groups, dubs every line in order and fits it into its slot", async () => {
    const log: string[] = [];
    const release = vi.fn(() => log.push("release"));
    const partial: number[] = [];
    const stages: string[] = [];
    const result = await dubMedia(new Blob(), services({ releaseTranslation: release }, log), {
      mediaDurationMs: 8000,
      progress: {
        onTranscribe: (pct, cues) => partial.push(pct, cues.length),
        onStage: (i, s: DubStage) => stages.push(`${i}${s[0]}`),
      },
    });
    expect(partial).toEqual([40, 1]);
    expect(result.language).toBe("en");
    expect(result.groups.map((g) => [g.index, g.translation, g.slotMs, g.fit.kind])).toEqual([
      [0, "FR One.", 1900, "pad"],
      [1, "FR Two.", 2900, "pad"],
      [2, "FR Three.", 2900, "pad"],
    ]);
    expect(stages).toEqual(["0t", "0s", "0f", "1t", "1s", "1f", "2t", "2s", "2f"]);
    expect(release).toHaveBeenCalledTimes(1);
    expect(log.indexOf("release")).toBe(log.indexOf("translate Three.") + 1);
    expect(result.warnings).toEqual(["glossary term missed", "w 1", "w 0"]);
    // Each line keeps its own, for showing beside it.
    expect(result.groups.map((g) => g.translationWarnings)).toEqual([
      ["glossary term missed", "w 1"],
      ["glossary term missed", "w 1"],
      ["glossary term missed", "w 0"],
    ]);
  });

  it("carries a fit warning and keeps going when the translator cannot be released", async () => {
    const long = services({
      tts: { synthesize: async () => ({ audio: new Float32Array(2000), sampleRate: RATE }) },
      releaseTranslation: () => Promise.reject(new Error("busy")),
    });
    const result = await dubMedia(new Blob(), long, { groupOptions: { minSilenceMs: 0 } });
    expect(result.groups[2]).toMatchObject({ fit: { kind: "compress-capped" } });
    expect(result.groups[2]?.warning).toMatch(/^Group 3: the translation runs 100% over/);
  });

  it.each(["before", "translating", "synthesizing", "fitting"])(
    "ends with an abort when it comes %s",
    async (when) => {
      const controller = new AbortController();
      if (when === "before") controller.abort();
      const done = vi.fn();
      const run = dubMedia(
        new Blob(),
        services({
          translate: async (text) => {
            if (when === "translating") controller.abort();
            return { text };
          },
          tts: {
            synthesize: async () => {
              if (when === "synthesizing") controller.abort();
              return { audio: new Float32Array(10), sampleRate: RATE };
            },
          },
        }),
        {
          signal: controller.signal,
          progress: {
            onStage: (_i, stage) => {
              if (when === "fitting" && stage === "synthesizing") controller.abort();
            },
            onGroupDone: done,
          },
        },
      );
      await expect(run).rejects.toMatchObject({ name: "AbortError" });
      expect(done).not.toHaveBeenCalled();
    },
  );
});
