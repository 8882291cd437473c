// Progress of one run: each unit's stage, reported to the caller as status events.

/** Stages of a unit, in the only order they move in. */
export type SentenceStage = "queued" | "drafting" | "checking" | "done";

/** What a unit in the "checking" stage is doing; this pipeline reports only "guards". */
export type CheckingStep = "judging" | "voting" | "comparing" | "round-trip" | "guards";

export const STAGE_ORDER: Readonly<Record<SentenceStage, number>> = {
  queued: 0,
  drafting: 1,
  checking: 2,
  done: 3,
};

export type RunStatusEvent =
  | { kind: "plan"; total: number; unique: number; corrections: number }
  | { kind: "stage"; index: number; stage: SentenceStage; step?: CheckingStep }
  | { kind: "pass"; name: "consistency" | "finish"; state: "start" | "end" };

export type StatusListener = (event: RunStatusEvent) => void;

/** Calls the listener, if any; a listener that throws must not break the run. */
export function safeEmit(listener: StatusListener | undefined, event: RunStatusEvent): void {
  if (!listener) return;
  try {
    listener(event);
  } catch {
    // Progress display only.
  }
}

/** The stage table of one run; it emits a "stage" event for every change it accepts. */
export class StageTracker {
  readonly stage: SentenceStage[];
  readonly step: (CheckingStep | undefined)[];
  private readonly onStatus: StatusListener | undefined;

  constructor(count: number, onStatus?: StatusListener) {
    this.stage = Array.from({ length: count }, (): SentenceStage => "queued");
    this.step = Array.from({ length: count }, () => undefined);
    this.onStatus = onStatus;
  }

  /** Moves a unit forward; out-of-range indexes, moves back, repeats and changes after "done" are ignored. */
  set(index: number, stage: SentenceStage, step?: CheckingStep): void {
    const current = this.stage[index];
    if (current === undefined) return;
    if (current === "done" || STAGE_ORDER[stage] < STAGE_ORDER[current]) return;
    if (stage === current && step === this.step[index]) return;
    this.stage[index] = stage;
    this.step[index] = stage === "checking" ? step : undefined;
    safeEmit(
      this.onStatus,
      step === undefined ? { kind: "stage", index, stage } : { kind: "stage", index, stage, step },
    );
  }

  setAll(indexes: readonly number[], stage: SentenceStage, step?: CheckingStep): void {
    for (const index of indexes) this.set(index, stage, step);
  }

  get(index: number): SentenceStage | undefined {
    return this.stage[index];
  }
}
