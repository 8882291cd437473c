import { describe, expect, it } from "vitest";
import { StageTracker, type CheckingStep, type RunStatusEvent, type SentenceStage } from "./stages";

type Call = [index: number, stage: SentenceStage, step?: CheckingStep];

describe("StageTracker", () => {
  it.each<[string, Call[], string[]]>([
    [
      "moves forward and reports each move",
      [
        [0, "drafting"],
        [0, "checking"],
        [0, "checking", "guards"],
        [0, "done"],
      ],
      ["0 drafting", "0 checking", "0 checking guards", "0 done"],
    ],
    [
      "ignores repeats, moves back and anything after done",
      [
        [1, "checking"],
        [1, "checking"],
        [1, "drafting"],
        [1, "done"],
        [1, "done"],
        [1, "checking", "guards"],
      ],
      ["1 checking", "1 done"],
    ],
    [
      "ignores indexes outside the run",
      [
        [2, "drafting"],
        [-1, "drafting"],
      ],
      [],
    ],
    [
      "keeps a step only with checking",
      [
        [0, "checking", "guards"],
        [0, "checking", "guards"],
        [0, "checking"],
      ],
      ["0 checking guards", "0 checking"],
    ],
  ])("%s", (_name, calls, expected) => {
    const seen: string[] = [];
    const tracker = new StageTracker(2, (e: RunStatusEvent) => {
      if (e.kind === "stage") seen.push(`${e.index} ${e.stage}${e.step ? ` ${e.step}` : ""}`);
    });
    for (const [index, stage, step] of calls) tracker.set(index, stage, step);
    expect(seen).toEqual(expected);
  });

  it("emits no step field without a step and survives a throwing listener", () => {
    const events: RunStatusEvent[] = [];
    const tracker = new StageTracker(1, (e) => {
      events.push(e);
      throw new Error("display broke");
    });
    tracker.setAll([0], "checking");
    expect(events).toEqual([{ kind: "stage", index: 0, stage: "checking" }]);
    expect(Object.keys(events[0]!)).not.toContain("step");
    expect(tracker.get(0)).toBe("checking");
  });
});
