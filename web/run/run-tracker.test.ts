import { describe, expect, it } from "vitest";
import type { CheckingStep, RunStatusEvent, SentenceStage } from "../pipeline/index";
import { RateEstimator, RunTracker, type RunSnapshot } from "./run-tracker";

// One step of a tracker script; "at" moves the fake clock to an absolute time.
type Step =
  | ["at", number]
  | ["start", number]
  | ["load", boolean, string?]
  | ["plan", number, number?]
  | ["stage", number, SentenceStage, CheckingStep?]
  | ["count", number, number]
  | ["pass", "consistency" | "finish", "start" | "end"]
  | ["stop"]
  | ["finish", "done" | "stopped" | "failed"]
  | ["reset"];

interface Script {
  name: string;
  steps: Step[];
  expect: Partial<RunSnapshot>;
  modelled?: number;
}

const q: SentenceStage = "queued";

const scripts: Script[] = [
  {
    // A document translator tells its progress after each group of parts; the reading of the
    // document before its first word counts for no part.
    name: "parts counted in a group share the group's time; nothing before the first count",
    steps: [
      ["start", 0],
      ["at", 5000],
      ["count", 0, 12],
      ["at", 13_000],
      ["count", 8, 12],
    ],
    expect: {
      phase: "translating",
      total: 12,
      done: 8,
      stages: [...Array<SentenceStage>(8).fill("done"), "drafting", q, q, q],
      etaMs: 4000,
      etaSource: "measured",
    },
  },
  {
    name: "a stage event past the end grows the arrays with queued units",
    steps: [
      ["start", 3],
      ["stage", 7, "drafting"],
    ],
    expect: { total: 8, stages: [q, q, q, q, q, q, q, "drafting"], phase: "translating" },
  },
  {
    name: "checking after done leaves the unit done",
    steps: [
      ["start", 2],
      ["stage", 0, "done"],
      ["stage", 0, "checking", "judging"],
    ],
    expect: { stages: ["done", q], steps: [undefined, undefined], done: 1 },
  },
  {
    name: "drafting after checking leaves the unit checking with its step",
    steps: [
      ["start", 1],
      ["stage", 0, "checking", "judging"],
      ["stage", 0, "drafting"],
    ],
    expect: { stages: ["checking"], steps: ["judging"] },
  },
  {
    name: "checking again with another step updates the step",
    steps: [
      ["start", 1],
      ["stage", 0, "checking", "judging"],
      ["stage", 0, "checking", "voting"],
    ],
    expect: { stages: ["checking"], steps: ["voting"] },
  },
  {
    name: "a negative index is ignored",
    steps: [
      ["start", 2],
      ["stage", -1, "done"],
    ],
    expect: { total: 2, done: 0, phase: "planning" },
  },
  {
    name: "a negative start counts as no units",
    steps: [["start", -4]],
    expect: { total: 0, fraction: 0, activeIndex: null, phase: "planning" },
  },
  {
    name: "a plan during loading resizes but keeps loading",
    steps: [
      ["start", 3],
      ["at", 1000],
      ["load", true],
      ["at", 2000],
      ["plan", 5, 1],
    ],
    expect: { phase: "loading", total: 5, corrections: 1, loadMs: 1000 },
  },
  {
    name: "the first checking event after a plan during loading ends it and leads to translating",
    steps: [
      ["start", 3],
      ["at", 1000],
      ["load", true],
      ["plan", 3],
      ["stage", 0, "drafting"],
      ["at", 4000],
      ["stage", 0, "checking", "guards"],
    ],
    expect: { phase: "translating", loadMs: 3000, stages: ["checking", q, q] },
  },
  {
    name: "loading during finishing returns to finishing",
    steps: [
      ["start", 1],
      ["stage", 0, "done"],
      ["pass", "finish", "start"],
      ["at", 500],
      ["load", true, "Waking the checker"],
      ["at", 2500],
      ["load", false],
    ],
    expect: { phase: "finishing", loadMs: 2000, loadLabel: null },
  },
  {
    name: "a pass event that ends a loading during finishing goes back to finishing",
    steps: [
      ["start", 1],
      ["stage", 0, "done"],
      ["pass", "consistency", "start"],
      ["load", true],
      ["pass", "consistency", "end"],
    ],
    expect: { phase: "finishing" },
  },
  {
    name: "loading ended before anything left the queue goes back to planning",
    steps: [
      ["start", 2],
      ["load", true],
      ["load", false],
    ],
    expect: { phase: "planning" },
  },
  {
    name: "loading ended with a unit drafting leads to translating",
    steps: [
      ["start", 2],
      ["load", true],
      ["stage", 0, "drafting"],
      ["load", false],
    ],
    expect: { phase: "translating" },
  },
  {
    name: "a loading signal before the run starts times the run from then",
    steps: [
      ["at", 1000],
      ["load", true, "Reading the picture"],
      ["at", 7000],
    ],
    expect: { phase: "loading", elapsedMs: 6000, loadMs: 6000, loadLabel: "Reading the picture" },
  },
  {
    name: "an empty loading label falls back to the default words",
    steps: [
      ["start", 1],
      ["load", true, ""],
    ],
    expect: { phase: "loading", loadLabel: null },
  },
  {
    name: "the fraction does not drop when a plan enlarges the run",
    steps: [
      ["start", 2],
      ["stage", 0, "done"],
      ["plan", 4],
    ],
    expect: { fraction: 0.5, total: 4 },
  },
  {
    name: "the fraction weighs every stage",
    steps: [
      ["start", 4],
      ["stage", 0, "done"],
      ["stage", 1, "checking"],
      ["stage", 2, "drafting"],
    ],
    expect: { fraction: (1 + 0.8 + 0.5) / 4, activeIndex: 1, done: 1 },
  },
  {
    name: "fewer than three finished units and no model give no time left",
    steps: [
      ["start", 5],
      ["at", 1000],
      ["stage", 0, "done"],
      ["at", 2000],
      ["stage", 1, "done"],
    ],
    expect: { etaMs: null, etaSource: null },
  },
  {
    name: "three finished units give the median duration times the units left; repeats don't count",
    steps: [
      ["start", 5],
      ["at", 1000],
      ["stage", 0, "done"],
      ["at", 1500],
      ["stage", 0, "done"],
      ["at", 5000],
      ["stage", 1, "done"],
      ["at", 9000],
      ["stage", 2, "done"],
    ],
    expect: { etaMs: 8000, etaSource: "measured", done: 3 },
  },
  {
    name: "an even number of durations takes the mean of the middle two",
    steps: [
      ["start", 6],
      ["at", 1000],
      ["stage", 0, "done"],
      ["at", 3000],
      ["stage", 1, "done"],
      ["at", 7000],
      ["stage", 2, "done"],
      ["at", 15000],
      ["stage", 3, "done"],
    ],
    expect: { etaMs: 6000, etaSource: "measured" },
  },
  {
    name: "a modelled rate stands in until enough units have finished",
    modelled: 1500,
    steps: [
      ["start", 4],
      ["stage", 0, "done"],
    ],
    expect: { etaMs: 4500, etaSource: "modelled" },
  },
  {
    name: "a modelled rate says nothing about a single unit",
    modelled: 1500,
    steps: [
      ["start", 1],
      ["stage", 0, "drafting"],
    ],
    expect: { etaMs: null, etaSource: null },
  },
  {
    name: "time left is given only while translating",
    modelled: 1500,
    steps: [
      ["start", 4],
      ["stage", 0, "done"],
      ["pass", "finish", "start"],
    ],
    expect: { phase: "finishing", etaMs: null },
  },
  {
    name: "quiet time counts from the last event while active",
    steps: [
      ["start", 2],
      ["at", 4000],
      ["stage", 0, "drafting"],
      ["at", 29000],
    ],
    expect: { quietMs: 25000, elapsedMs: 29000 },
  },
  {
    name: "a stop request shows stopping",
    steps: [["start", 2], ["stage", 0, "drafting"], ["stop"]],
    expect: { phase: "stopping" },
  },
  {
    name: "a plan while stopping keeps stopping",
    steps: [["start", 2], ["stop"], ["plan", 3]],
    expect: { phase: "stopping", total: 3 },
  },
  {
    name: "a stop request at rest changes nothing",
    steps: [["start", 2], ["finish", "failed"], ["stop"]],
    expect: { phase: "failed" },
  },
  {
    name: "done marks every unit done, and the run rests",
    steps: [
      ["start", 3],
      ["stage", 1, "checking", "voting"],
      ["at", 9000],
      ["finish", "done"],
    ],
    expect: {
      phase: "done",
      done: 3,
      fraction: 1,
      steps: [undefined, undefined, undefined],
      quietMs: 0,
      elapsedMs: 9000,
    },
  },
  {
    name: "stopped keeps the units as they were",
    steps: [["start", 3], ["stage", 0, "done"], ["stop"], ["finish", "stopped"]],
    expect: { phase: "stopped", done: 1, stages: ["done", q, q] },
  },
  {
    name: "reset goes back to idle with nothing",
    steps: [["start", 3], ["stage", 0, "done"], ["at", 5000], ["reset"]],
    expect: { phase: "idle", total: 0, fraction: 0, elapsedMs: 0, quietMs: 0, loadMs: null },
  },
  {
    name: "a loading cut short by reset does not bring back the old phase",
    steps: [
      ["start", 1],
      ["pass", "finish", "start"],
      ["stage", 0, "done"],
      ["load", true],
      ["reset"],
      ["load", true],
      ["load", false],
    ],
    expect: { phase: "planning" },
  },
];

function play(script: Script): RunSnapshot[] {
  let t = 0;
  const tracker = new RunTracker({
    now: () => t,
    ...(script.modelled === undefined ? {} : { modelledMsPerSentence: script.modelled }),
  });
  const seen: RunSnapshot[] = [];
  tracker.subscribe((s) => seen.push(s));
  for (const step of script.steps) {
    switch (step[0]) {
      case "at":
        t = step[1];
        break;
      case "start":
        tracker.start(step[1]);
        break;
      case "load":
        tracker.setLoading(step[1], step[2]);
        break;
      case "plan":
        tracker.observe({
          kind: "plan",
          total: step[1],
          unique: step[1],
          corrections: step[2] ?? 0,
        });
        break;
      case "stage": {
        const event: RunStatusEvent = { kind: "stage", index: step[1], stage: step[2] };
        if (step[3]) event.step = step[3];
        tracker.observe(event);
        break;
      }
      case "count":
        tracker.observeCount(step[1], step[2]);
        break;
      case "pass":
        tracker.observe({ kind: "pass", name: step[1], state: step[2] });
        break;
      case "stop":
        tracker.requestStop();
        break;
      case "finish":
        tracker.finish(step[1]);
        break;
      case "reset":
        tracker.reset();
        break;
    }
  }
  seen.push(tracker.snapshot());
  return seen;
}

describe("RunTracker", () => {
  it.each(scripts)("$name", (script) => {
    const seen = play(script);
    expect(seen.at(-1)).toMatchObject(script.expect);
    // The fraction a listener saw never went back within the run.
    const lastReset = script.steps.findLastIndex((s) => s[0] === "reset");
    if (lastReset < 0) {
      for (let i = 1; i < seen.length; i++) {
        expect(seen[i]!.fraction).toBeGreaterThanOrEqual(seen[i - 1]!.fraction);
      }
    }
  });

  it("keeps notifying the other listeners when one throws, and unsubscribes", () => {
    const tracker = new RunTracker({ now: () => 0 });
    const phases: string[] = [];
    tracker.subscribe(() => {
      throw new Error("broken view");
    });
    const stop = tracker.subscribe((s) => phases.push(s.phase));
    tracker.start(1);
    stop();
    tracker.finish("done");
    expect(phases).toEqual(["planning"]);
  });

  it("notifies for ignored events too", () => {
    const tracker = new RunTracker({ now: () => 0 });
    let calls = 0;
    tracker.subscribe(() => calls++);
    tracker.start(2);
    tracker.observe({ kind: "stage", index: 0, stage: "done" });
    tracker.observe({ kind: "stage", index: 0, stage: "done" });
    tracker.observe({ kind: "stage", index: 0, stage: "drafting" });
    tracker.observe({ kind: "stage", index: -3, stage: "drafting" });
    expect(calls).toBe(5);
  });

  it("hands out copies that later events do not change", () => {
    const tracker = new RunTracker({ now: () => 0 });
    tracker.start(2);
    const before = tracker.snapshot();
    tracker.observe({ kind: "stage", index: 0, stage: "done" });
    expect(before.stages).toEqual(["queued", "queued"]);
  });
});

describe("RateEstimator", () => {
  it.each([
    { samples: [], per: null },
    { samples: [100, 200], per: null },
    { samples: [300, 100, 200], per: 200 },
    { samples: [400, 100, 300, 200], per: 250 },
    { samples: [0, -5, Number.NaN, Number.POSITIVE_INFINITY, 100, 200], per: null },
    // Of 14 only the newest 12 count: five 1s and seven 1000s.
    { samples: [...Array<number>(7).fill(1), ...Array<number>(7).fill(1000)], per: 1000 },
  ])("takes the median of $samples", ({ samples, per }) => {
    const rate = new RateEstimator();
    for (const s of samples) rate.add(s);
    expect(rate.msPerUnit()).toBe(per);
    expect(rate.count).toBeLessThanOrEqual(12);
  });

  it("gives the time for the units left", () => {
    const rate = new RateEstimator();
    expect(rate.remainingMs(0)).toBe(0);
    expect(rate.remainingMs(3)).toBeNull();
    for (const s of [100.4, 100.4, 100.4]) rate.add(s);
    expect(rate.remainingMs(3)).toBe(301);
    expect(rate.remainingMs(-2)).toBe(0);
  });
});
