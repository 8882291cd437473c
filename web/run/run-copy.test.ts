import { describe, expect, it } from "vitest";
import type { SentenceStage } from "../pipeline/index";
import { describeRun, etaWords, formatClock, type RunStatusOptions } from "./run-copy";
import type { RunSnapshot } from "./run-tracker";

describe("etaWords", () => {
  it.each([
    [null, null],
    [-1, null],
    [Number.NaN, null],
    [Number.POSITIVE_INFINITY, null],
    [0, "less than a minute"],
    [44_000, "less than a minute"],
    // Seconds are rounded up before anything else.
    [44_001, "about a minute"],
    [60_000, "about a minute"],
    [60_001, "about 2 minutes"],
    [3_540_000, "about 59 minutes"],
    [3_540_001, "about an hour"],
    [5_400_000, "about 1.5 hours"],
    // Halves below two hours, whole hours from two on.
    [6_300_000, "about 2 hours"],
    [8_640_000, "about 2 hours"],
    [9_000_000, "about 3 hours"],
    [86_400_000, "about a day"],
    [129_600_000, "about 2 days"],
  ])("%s ms → %s", (ms, words) => {
    expect(etaWords(ms)).toBe(words);
  });
});

describe("formatClock", () => {
  it.each([
    [0, "0s"],
    [-3000, "0s"],
    [59_999, "59s"],
    [60_000, "1m 00s"],
    [125_000, "2m 05s"],
    [3_725_000, "62m 05s"],
  ])("%s ms → %s", (ms, clock) => {
    expect(formatClock(ms)).toBe(clock);
  });
});

function snap(fields: Partial<RunSnapshot> & { stages?: SentenceStage[] }): RunSnapshot {
  const stages = fields.stages ?? [];
  const done = stages.filter((s) => s === "done").length;
  const firstOpen = stages.findIndex((s) => s !== "done");
  return {
    phase: "translating",
    total: stages.length,
    done,
    stages,
    steps: stages.map(() => undefined),
    activeIndex: firstOpen < 0 ? null : firstOpen,
    fraction: 0,
    etaMs: null,
    etaSource: null,
    elapsedMs: 0,
    quietMs: 0,
    loadMs: null,
    loadLabel: null,
    corrections: 0,
    ...fields,
  };
}

const Q = "queued" as const;
const D = "done" as const;
const QUIET = 20_000;

const rows: {
  name: string;
  snap: RunSnapshot;
  options?: RunStatusOptions;
  headline: string;
  detail: string | null;
}[] = [
  { name: "idle", snap: snap({ phase: "idle" }), headline: "", detail: null },
  {
    name: "loading, first visit",
    snap: snap({ phase: "loading", loadMs: 4999 }),
    headline: "Loading the translator — once per visit",
    detail: null,
  },
  {
    name: "loading with a pack size, not the first run, past five seconds",
    snap: snap({ phase: "loading", loadMs: 5000 }),
    options: { packSize: "1.4 GB", firstRun: false },
    headline: "Loading the translator (1.4 GB) · 5s",
    detail: null,
  },
  {
    name: "a caller's loading words, slow",
    snap: snap({ phase: "loading", loadMs: 120_000, loadLabel: "Reading the picture" }),
    options: { packSize: "1.4 GB" },
    headline: "Reading the picture · 2m 00s",
    detail: "A slower device takes longer on this setup step — it is still working.",
  },
  {
    name: "planning nothing yet",
    snap: snap({ phase: "planning" }),
    headline: "Preparing",
    detail: null,
  },
  {
    name: "planning one unit",
    snap: snap({ phase: "planning", stages: [Q] }),
    headline: "Preparing 1 sentence",
    detail: null,
  },
  {
    name: "planning, quiet",
    snap: snap({ phase: "planning", stages: [Q, Q, Q], quietMs: QUIET }),
    headline: "Preparing 3 sentences",
    detail: "still working — this can take a moment on this device",
  },
  {
    name: "planning with a caller's words",
    snap: snap({ phase: "planning", stages: [Q, Q] }),
    options: { planningLabel: "Reading the document", unit: "part" },
    headline: "Reading the document",
    detail: null,
  },
  {
    name: "translating a single unit",
    snap: snap({ stages: ["drafting"], etaMs: 30_000, etaSource: "measured" }),
    headline: "Translating your text",
    detail: "less than a minute left",
  },
  {
    name: "translating, nothing to say",
    snap: snap({ stages: ["drafting"] }),
    headline: "Translating your text",
    detail: null,
  },
  {
    name: "checking with a step, measured time left, quiet",
    snap: snap({
      stages: [D, D, "checking", "checking", Q],
      steps: [undefined, undefined, "voting", "judging", undefined],
      etaMs: 90_000,
      etaSource: "measured",
      quietMs: QUIET,
    }),
    headline: "Getting a second opinion on sentence 3 of 5",
    detail:
      "2 done · 2 being checked · about 2 minutes left · still working — long sentences take longer on this device",
  },
  {
    name: "checking without a known step, modelled time left",
    snap: snap({ stages: ["checking", Q, Q], etaMs: 200_000, etaSource: "modelled" }),
    headline: "Checking sentence 1 of 3",
    detail: "0 done · 1 being checked · roughly about 4 minutes left",
  },
  {
    name: "a caller's checking verb, another unit",
    snap: snap({ stages: [D, "checking"], steps: [undefined, "round-trip"] }),
    options: { checkingVerb: "reading back", unit: "line" },
    headline: "Reading back line 2 of 2",
    detail: "1 done · 1 being checked",
  },
  {
    name: "translating with everything done names the last unit",
    snap: snap({ stages: [D, D, D] }),
    headline: "Translating sentence 3 of 3",
    detail: "3 done",
  },
  {
    name: "finishing one unit",
    snap: snap({ phase: "finishing", stages: [D] }),
    headline: "Finishing",
    detail: null,
  },
  {
    name: "finishing several",
    snap: snap({ phase: "finishing", stages: [D, D] }),
    headline: "Finishing — checking terms across the whole text",
    detail: null,
  },
  {
    name: "finishing with a caller's words",
    snap: snap({ phase: "finishing", stages: [D, D] }),
    options: { finishingLabel: "Writing the file" },
    headline: "Writing the file",
    detail: null,
  },
  {
    name: "stopping one of several, quiet",
    snap: snap({ phase: "stopping", stages: [D, "drafting", Q], quietMs: QUIET }),
    headline: "Stopping — keeping the 1 finished sentence",
    detail: "the sentence in flight is being cut short — this can take a moment on this device",
  },
  {
    name: "stopping with none finished",
    snap: snap({ phase: "stopping", stages: [Q, Q] }),
    headline: "Stopping — keeping the 0 finished sentences",
    detail: null,
  },
  {
    name: "stopping a single unit",
    snap: snap({ phase: "stopping", stages: ["drafting"] }),
    headline: "Stopping",
    detail: null,
  },
  {
    name: "done",
    snap: snap({ phase: "done", stages: [D], elapsedMs: 65_400 }),
    headline: "Done · 1 sentence · 1m 05s",
    detail: null,
  },
  {
    name: "done, several parts",
    snap: snap({ phase: "done", stages: [D, D], elapsedMs: 9_000 }),
    options: { unit: "part" },
    headline: "Done · 2 parts · 9s",
    detail: null,
  },
  {
    name: "stopped",
    snap: snap({ phase: "stopped", stages: [D, D, Q, Q, Q] }),
    headline: "Stopped · 2 of 5 sentences kept",
    detail: null,
  },
  {
    name: "stopped, one line",
    snap: snap({ phase: "stopped", stages: [Q] }),
    options: { unit: "line" },
    headline: "Stopped · 0 of 1 line kept",
    detail: null,
  },
  {
    name: "failed",
    snap: snap({ phase: "failed", stages: [D, Q] }),
    headline: "Translation failed",
    detail: null,
  },
];

describe("describeRun", () => {
  it.each(rows)("$name", ({ snap, options, headline, detail }) => {
    expect(describeRun(snap, options)).toEqual({ headline, detail });
  });
});
