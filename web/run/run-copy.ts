// The words of the run status: time left, the run clock and the headline and detail per phase.

import type { CheckingStep } from "../pipeline/index";
import { QUIET_NOTICE_MS, SLOW_LOAD_MS, type RunSnapshot } from "./run-tracker";

/** What the status says a unit is doing while it is being checked. */
export const CHECKING_VERBS: Readonly<Record<CheckingStep, string>> = {
  judging: "checking",
  voting: "getting a second opinion on",
  comparing: "comparing renderings of",
  "round-trip": "double-checking",
  guards: "checking",
};

export interface RunStatusOptions {
  /** The noun for one unit; the plural adds "s". "sentence" by default. */
  unit?: string;
  /** false leaves out the "once per visit" remark while loading. */
  firstRun?: boolean;
  /** Shown in brackets after the default loading words. */
  packSize?: string;
  planningLabel?: string;
  /** Replaces the per-step verb while a unit is being checked. */
  checkingVerb?: string;
  finishingLabel?: string;
  /** An element of buttons that the status block moves into its head. */
  actions?: HTMLElement;
  /** true hides the segment bar. */
  noBar?: boolean;
}

export interface RunCopy {
  headline: string;
  detail: string | null;
}

// The time-left words switch from "less than a minute" at this many seconds.
const MINUTE_FROM_S = 45;
// After this long loading, the headline shows how long it has taken so far.
const LOAD_CLOCK_FROM_MS = 5000;

/** Time left in words ("about 3 minutes"); null for null, non-finite or negative input. */
export function etaWords(ms: number | null | undefined): string | null {
  if (ms === null || ms === undefined || !Number.isFinite(ms) || ms < 0) return null;
  const s = Math.ceil(ms / 1000);
  if (s < MINUTE_FROM_S) return "less than a minute";
  const m = Math.ceil(s / 60);
  if (m < 60) return m === 1 ? "about a minute" : `about ${m} minutes`;
  const h = ms / 3_600_000;
  if (h < 24) {
    const r = h < 2 ? Math.round(h * 2) / 2 : Math.round(h);
    if (r === 1) return "about an hour";
    return Number.isInteger(r) ? `about ${r} hours` : `about ${r.toFixed(1)} hours`;
  }
  const d = Math.round(h / 24);
  return d === 1 ? "about a day" : `about ${d} days`;
}

/** Whole seconds as "42s" or "2m 05s". */
export function formatClock(ms: number): string {
  const total = Number.isFinite(ms) ? Math.max(0, Math.floor(ms / 1000)) : 0;
  if (total < 60) return `${total}s`;
  const ss = String(total % 60).padStart(2, "0");
  return `${Math.floor(total / 60)}m ${ss}s`;
}

/** What a run that has not moved for a while says about its units (the plural noun). */
export function stillWorkingText(units: string): string {
  return `still working — long ${units} take longer on this device`;
}

const capitalise = (s: string): string => s.charAt(0).toUpperCase() + s.slice(1);

/** The headline and detail of the status block for a snapshot. */
export function describeRun(snap: RunSnapshot, options: RunStatusOptions = {}): RunCopy {
  const u = options.unit ?? "sentence";
  const U = `${u}s`;
  const noun = (n: number) => (n === 1 ? u : U);
  const quiet = snap.quietMs >= QUIET_NOTICE_MS;
  const { total, done } = snap;

  switch (snap.phase) {
    case "idle":
      return { headline: "", detail: null };
    case "loading": {
      const loadMs = snap.loadMs ?? 0;
      let headline =
        snap.loadLabel ??
        "Loading the translator" +
          (options.packSize ? ` (${options.packSize})` : "") +
          (options.firstRun === false ? "" : " — once per visit");
      if (loadMs >= LOAD_CLOCK_FROM_MS) headline += ` · ${formatClock(loadMs)}`;
      const detail =
        loadMs >= SLOW_LOAD_MS
          ? "A slower device takes longer on this setup step — it is still working."
          : null;
      return { headline, detail };
    }
    case "planning":
      return {
        headline:
          options.planningLabel ?? (total > 0 ? `Preparing ${total} ${noun(total)}` : "Preparing"),
        detail: quiet ? "still working — this can take a moment on this device" : null,
      };
    case "translating":
      return describeTranslating(snap, options, u, U, quiet);
    case "finishing":
      return {
        headline:
          options.finishingLabel ??
          (total > 1 ? "Finishing — checking terms across the whole text" : "Finishing"),
        detail: null,
      };
    case "stopping":
      return {
        headline: total > 1 ? `Stopping — keeping the ${done} finished ${noun(done)}` : "Stopping",
        detail: quiet
          ? `the ${u} in flight is being cut short — this can take a moment on this device`
          : null,
      };
    case "done":
      return {
        headline: `Done · ${total} ${noun(total)} · ${formatClock(snap.elapsedMs)}`,
        detail: null,
      };
    case "stopped":
      return { headline: `Stopped · ${done} of ${total} ${noun(total)} kept`, detail: null };
    case "failed":
      return { headline: "Translation failed", detail: null };
  }
}

function describeTranslating(
  snap: RunSnapshot,
  options: RunStatusOptions,
  u: string,
  U: string,
  quiet: boolean,
): RunCopy {
  const { total, done } = snap;
  const i = snap.activeIndex ?? total - 1;
  const verb =
    snap.stages[i] === "checking"
      ? (options.checkingVerb ?? CHECKING_VERBS[snap.steps[i] ?? "guards"])
      : "translating";
  const headline = capitalise(verb) + (total > 1 ? ` ${u} ${i + 1} of ${total}` : " your text");

  const parts: string[] = [];
  if (total > 1) {
    parts.push(`${done} done`);
    const checking = snap.stages.filter((s) => s === "checking").length;
    if (checking > 0) parts.push(`${checking} being checked`);
  }
  const eta = etaWords(snap.etaMs);
  if (eta) parts.push(snap.etaSource === "measured" ? `${eta} left` : `roughly ${eta} left`);
  if (quiet) parts.push(stillWorkingText(U));
  return { headline, detail: parts.length ? parts.join(" · ") : null };
}
