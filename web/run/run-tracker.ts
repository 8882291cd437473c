// The progress model of one run: phases, each unit's stage, loading, a stop request and the
// time-left estimate, fed by the pipeline's status events and the engine's loading signal.

import type { CheckingStep, RunStatusEvent, SentenceStage } from "../pipeline/index";

/** How far a unit in each stage counts towards the run's fraction; stages only move up. */
export const STAGE_WEIGHTS: Readonly<Record<SentenceStage, number>> = {
  queued: 0,
  drafting: 0.5,
  checking: 0.8,
  done: 1,
};

/** The rate estimator keeps at most this many durations. */
export const RATE_WINDOW = 12;
/** Fewer durations than this give no measured rate. */
export const RATE_MIN_SAMPLES = 3;
/** A run without events for this long says it is still working. */
export const QUIET_NOTICE_MS = 20_000;
/** A loading that lasts this long explains that a slower device takes longer. */
export const SLOW_LOAD_MS = 120_000;
/** Above this many units the segment row gives way to one continuous bar. */
export const MAX_RUN_SEGMENTS = 48;

export type RunPhase =
  | "idle"
  | "planning"
  | "loading"
  | "translating"
  | "finishing"
  | "stopping"
  | "done"
  | "stopped"
  | "failed";

const ACTIVE_PHASES: ReadonlySet<RunPhase> = new Set([
  "planning",
  "loading",
  "translating",
  "finishing",
  "stopping",
]);

/** True for the phases of a run that is still going. */
export function isActivePhase(phase: RunPhase): boolean {
  return ACTIVE_PHASES.has(phase);
}

export interface RunSnapshot {
  phase: RunPhase;
  total: number;
  done: number;
  stages: readonly SentenceStage[];
  /** The checking step of each unit while it is in stage checking, else undefined. */
  steps: readonly (CheckingStep | undefined)[];
  /** The first unit that is not done; null when all are. */
  activeIndex: number | null;
  /** 0..1; never lower than an earlier snapshot of the same run. */
  fraction: number;
  etaMs: number | null;
  etaSource: "measured" | "modelled" | null;
  elapsedMs: number;
  /** Time since the last event while the run is active; 0 at rest. */
  quietMs: number;
  /** Loading time so far while loading, else the last loading's duration. */
  loadMs: number | null;
  loadLabel: string | null;
  /** Units the plan served from the user's corrections. */
  corrections: number;
}

/** The page's high-resolution clock in milliseconds, else wall-clock milliseconds. */
export function monotonicNow(): number {
  const perf = globalThis.performance;
  return perf && typeof perf.now === "function" ? perf.now() : Date.now();
}

/** Time per unit from the most recent unit durations. */
export class RateEstimator {
  readonly samples: number[] = [];

  /** Records one duration; values that are not finite or not above 0 are ignored. */
  add(ms: number): void {
    if (!Number.isFinite(ms) || ms <= 0) return;
    this.samples.push(ms);
    if (this.samples.length > RATE_WINDOW) this.samples.shift();
  }

  get count(): number {
    return this.samples.length;
  }

  /** The median duration; null until `RATE_MIN_SAMPLES` exist. */
  msPerUnit(): number | null {
    if (this.samples.length < RATE_MIN_SAMPLES) return null;
    const sorted = [...this.samples].sort((a, b) => a - b);
    const mid = sorted.length >> 1;
    return sorted.length % 2 ? sorted[mid]! : (sorted[mid - 1]! + sorted[mid]!) / 2;
  }

  /** Milliseconds for `units` more units: 0 for none, null without a rate. */
  remainingMs(units: number): number | null {
    if (units <= 0) return 0;
    const per = this.msPerUnit();
    return per === null ? null : Math.round(per * units);
  }
}

export interface RunTrackerOptions {
  /** Milliseconds; `monotonicNow` by default. */
  now?: () => number;
  /** A time per sentence to estimate with before enough units have finished. */
  modelledMsPerSentence?: number;
}

export type RunListener = (snapshot: RunSnapshot) => void;

const toCount = (n: number): number => (Number.isFinite(n) && n > 0 ? Math.floor(n) : 0);

/**
 * The progress of one run. Every change hands one fresh snapshot to all listeners; a listener
 * that throws is skipped. Nothing is computed while nobody listens.
 */
export class RunTracker {
  private readonly now: () => number;
  private readonly modelled: number | null;
  private phase: RunPhase = "idle";
  private stages: SentenceStage[] = [];
  private steps: (CheckingStep | undefined)[] = [];
  private corrections = 0;
  private startedAt = 0;
  private lastEventAt = 0;
  private lastDoneAt: number | null = null;
  // When `observeCount` was last called; null before its first call in this run.
  private countedAt: number | null = null;
  private loadStartedAt: number | null = null;
  private loadMs: number | null = null;
  private loadLabel: string | null = null;
  private resumePhase: RunPhase | null = null;
  private readonly rate = new RateEstimator();
  private highFraction = 0;
  private readonly listeners = new Set<RunListener>();

  constructor(options: RunTrackerOptions = {}) {
    this.now = options.now ?? monotonicNow;
    this.modelled = options.modelledMsPerSentence ?? null;
  }

  /** Adds a listener; the returned function removes it. */
  subscribe(fn: RunListener): () => void {
    this.listeners.add(fn);
    return () => {
      this.listeners.delete(fn);
    };
  }

  /** Begins a run of `count` units, all queued. */
  start(count: number): void {
    const now = this.now();
    const n = toCount(count);
    this.phase = "planning";
    this.startedAt = now;
    this.lastEventAt = now;
    this.lastDoneAt = null;
    this.countedAt = null;
    this.stages = Array.from({ length: n }, (): SentenceStage => "queued");
    this.steps = Array.from({ length: n }, () => undefined);
    this.corrections = 0;
    this.highFraction = 0;
    this.loadStartedAt = null;
    this.loadMs = null;
    this.loadLabel = null;
    this.notify();
  }

  /** The engine is (no longer) loading; `label` replaces the default loading words. */
  setLoading(on: boolean, label?: string): void {
    const now = this.now();
    if (on) {
      this.loadLabel = label || null;
      if (this.phase === "idle") this.startedAt = now;
      if (this.loadStartedAt === null) this.loadStartedAt = now;
      if (this.phase === "translating" || this.phase === "finishing") {
        this.resumePhase = this.phase;
      }
      if (
        this.phase === "idle" ||
        this.phase === "planning" ||
        this.phase === "translating" ||
        this.phase === "finishing"
      ) {
        this.phase = "loading";
      }
    } else if (this.loadStartedAt !== null) {
      this.loadMs = now - this.loadStartedAt;
      this.loadStartedAt = null;
      this.loadLabel = null;
      if (this.phase === "loading") this.phase = this.resumePhase ?? this.phaseAfterLoading();
      this.resumePhase = null;
    }
    this.lastEventAt = now;
    this.notify();
  }

  /** Feeds one pipeline status event. Listeners hear about ignored events too. */
  observe(event: RunStatusEvent): void {
    const now = this.now();
    this.lastEventAt = now;
    const progress =
      event.kind === "pass" ||
      (event.kind === "stage" && (event.stage === "checking" || event.stage === "done"));
    if (progress) this.endLoadingOnProgress(now);

    switch (event.kind) {
      case "plan":
        this.resize(toCount(event.total));
        this.corrections = toCount(event.corrections);
        if (this.phase === "planning" || this.phase === "idle") this.phase = "translating";
        break;
      case "stage":
        if (this.applyStage(event.index, event.stage, event.step, now)) {
          if (this.phase === "planning") this.phase = "translating";
        }
        break;
      case "pass":
        if (event.state === "start" && this.phase === "translating") this.phase = "finishing";
        break;
    }
    this.notify();
  }

  /**
   * Feeds progress told only as counts, as the document translators tell it: the first `done`
   * of `total` units are finished. A total larger than the units known plans the new ones; the
   * units finished since the previous call become done and share the time since that call
   * equally, so that a group told at once counts as that many units and not as one slow one (no
   * time is counted before the first call); the next unit is drafting. One notification.
   */
  observeCount(done: number, total: number): void {
    const now = this.now();
    this.lastEventAt = now;
    const all = toCount(total);
    if (all > this.stages.length) {
      this.growTo(all);
      if (this.phase === "planning" || this.phase === "idle") this.phase = "translating";
    }
    const finished = Math.min(toCount(done), this.stages.length);
    let newly = 0;
    for (let i = 0; i < finished; i++) if (this.stages[i] !== "done") newly++;
    if (newly > 0) {
      this.endLoadingOnProgress(now);
      if (this.countedAt !== null) {
        const each = (now - this.countedAt) / newly;
        for (let k = 0; k < newly; k++) this.rate.add(each);
      }
      this.stages.fill("done", 0, finished);
      this.steps.fill(undefined, 0, finished);
      this.lastDoneAt = now;
      if (this.phase === "planning") this.phase = "translating";
    }
    this.countedAt = now;
    if (finished < this.stages.length && this.applyStage(finished, "drafting", undefined, now)) {
      if (this.phase === "planning") this.phase = "translating";
    }
    this.notify();
  }

  /** The user asked to stop: an active run shows it is stopping. */
  requestStop(): void {
    if (!isActivePhase(this.phase)) return;
    this.phase = "stopping";
    this.lastEventAt = this.now();
    this.notify();
  }

  /** Ends the run; `done` counts every unit as done. */
  finish(phase: "done" | "stopped" | "failed"): void {
    this.phase = phase;
    this.lastEventAt = this.now();
    if (phase === "done") {
      this.stages.fill("done");
      this.steps.fill(undefined);
    }
    this.notify();
  }

  /** Back to idle with no units. */
  reset(): void {
    this.phase = "idle";
    this.countedAt = null;
    this.stages = [];
    this.steps = [];
    this.corrections = 0;
    this.highFraction = 0;
    this.loadStartedAt = null;
    this.loadMs = null;
    // A loading that was interrupted must not send a later run back to the old phase.
    this.loadLabel = null;
    this.resumePhase = null;
    this.notify();
  }

  /** The run as it stands. Raises the run's high-water fraction, which later snapshots keep. */
  snapshot(): RunSnapshot {
    const now = this.now();
    const total = this.stages.length;
    let done = 0;
    let weight = 0;
    let activeIndex: number | null = null;
    for (let i = 0; i < total; i++) {
      const stage = this.stages[i]!;
      weight += STAGE_WEIGHTS[stage];
      if (stage === "done") done++;
      else if (activeIndex === null) activeIndex = i;
    }
    let fraction = total > 0 ? weight / total : 0;
    if (this.phase === "done") fraction = 1;
    fraction = Math.max(fraction, this.highFraction);
    this.highFraction = fraction;

    let etaMs: number | null = null;
    let etaSource: RunSnapshot["etaSource"] = null;
    if (this.phase === "translating" && done < total) {
      const left = total - done;
      const measured = this.rate.remainingMs(left);
      if (measured !== null) {
        etaMs = measured;
        etaSource = "measured";
      } else if (this.modelled !== null && this.modelled > 0 && total >= 2) {
        etaMs = Math.round(this.modelled * left);
        etaSource = "modelled";
      }
    }

    return {
      phase: this.phase,
      total,
      done,
      stages: [...this.stages],
      steps: [...this.steps],
      activeIndex,
      fraction,
      etaMs,
      etaSource,
      elapsedMs: this.phase === "idle" ? 0 : Math.max(0, now - this.startedAt),
      quietMs: isActivePhase(this.phase) ? Math.max(0, now - this.lastEventAt) : 0,
      loadMs: this.loadStartedAt !== null ? now - this.loadStartedAt : this.loadMs,
      loadLabel: this.loadLabel,
      corrections: this.corrections,
    };
  }

  // A checking or done unit, or a pass, shows the engine is answering: the loading is over.
  private endLoadingOnProgress(now: number): void {
    if (this.loadStartedAt !== null) {
      this.loadMs = now - this.loadStartedAt;
      this.loadStartedAt = null;
    }
    if (this.phase === "loading") {
      // Loading that interrupted translating or finishing goes back there; going to planning
      // would leave a finishing run showing "Preparing" until it ends.
      this.phase = this.resumePhase ?? "planning";
      this.resumePhase = null;
    }
  }

  private phaseAfterLoading(): RunPhase {
    return this.stages.some((s) => s !== "queued") ? "translating" : "planning";
  }

  private resize(total: number): void {
    const grow = total - this.stages.length;
    if (grow < 0) {
      this.stages.length = total;
      this.steps.length = total;
    } else if (grow > 0) {
      this.growTo(total);
    }
  }

  private growTo(length: number): void {
    while (this.stages.length < length) {
      this.stages.push("queued");
      this.steps.push(undefined);
    }
  }

  // Returns whether the event changed the unit.
  private applyStage(
    index: number,
    stage: SentenceStage,
    step: CheckingStep | undefined,
    now: number,
  ): boolean {
    if (!Number.isInteger(index) || index < 0) return false;
    this.growTo(index + 1);
    const current = this.stages[index]!;
    if (current === "done" || STAGE_WEIGHTS[stage] < STAGE_WEIGHTS[current]) return false;
    this.stages[index] = stage;
    this.steps[index] = stage === "checking" ? step : undefined;
    if (stage === "done") {
      this.rate.add(now - (this.lastDoneAt ?? this.startedAt));
      this.lastDoneAt = now;
    }
    return true;
  }

  private notify(): void {
    if (this.listeners.size === 0) return;
    const snap = this.snapshot();
    for (const fn of [...this.listeners]) {
      try {
        fn(snap);
      } catch {
        // A broken listener must not stop the others or the run.
      }
    }
  }
}
