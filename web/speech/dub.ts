// Dubbing: a transcript cut into lines to speak, the time each spoken line may take, and how a
// spoken line that runs long is fitted back into it.

import type { SubtitleCue } from "./subtitles";
import { timeStretch } from "./dub-stretch";

export { timeStretch } from "./dub-stretch";
export { encodeWav16 } from "./dub-wav";

/** One line to dub, made of one or more transcript cues. */
export interface DubGroup {
  text: string;
  startMs: number;
  endMs: number;
}

/** How a spoken line was fitted to its slot; `overrun` = speech length / slot length − 1. */
export type SlotFit =
  | { kind: "accept"; overrun: number }
  | { kind: "pad"; padMs: number }
  | { kind: "compress"; ratio: number; overrun: number }
  | { kind: "compress-capped"; ratio: number; overrun: number };

export interface DubGroupOptions {
  /** Cues joined into one line span at most this long. */
  maxGroupMs: number;
  /** A cue joins the line before it when it starts less than this long after its end. */
  minSilenceMs: number;
}

export const DUB_GROUP_OPTIONS: Readonly<DubGroupOptions> = { maxGroupMs: 8000, minSilenceMs: 350 };

/** Speech may run into the pause after its line up to this long before the next line. */
export const SLOT_MARGIN_MS = 100;
/** Speech running over its slot by up to this fraction is left as it is. */
export const FIT_ACCEPT_OVERRUN = 0.08;
/** The most a line is sped up: to 1 / (1 + this) of its length. */
export const FIT_MAX_COMPRESS = 0.35;
/** Compressing by more than this fraction is audible enough to tell the user. */
export const FIT_WARN_OVERRUN = 0.2;

// Lengths computed from sample counts carry rounding; a comparison at a threshold allows this.
const EPSILON = 1e-9;

/** Transcript cues joined into lines to dub; empty cues and cues without duration are skipped. */
export function groupCuesForDub(
  cues: readonly SubtitleCue[],
  options: Partial<DubGroupOptions> = {},
): DubGroup[] {
  const { maxGroupMs, minSilenceMs } = { ...DUB_GROUP_OPTIONS, ...options };
  const groups: DubGroup[] = [];
  for (const cue of cues) {
    const text = cue.text.trim();
    if (text === "" || !(cue.endMs > cue.startMs)) continue;
    const last = groups.at(-1);
    if (last && cue.startMs - last.endMs < minSilenceMs && cue.endMs - last.startMs <= maxGroupMs) {
      last.text = `${last.text} ${text}`;
      last.endMs = Math.max(last.endMs, cue.endMs);
    } else {
      groups.push({ text, startMs: cue.startMs, endMs: cue.endMs });
    }
  }
  return groups;
}

/**
 * The time a group's speech may take: its own duration, or up to `SLOT_MARGIN_MS` before the
 * following start (the next group's, or the end of the media for the last) when that is later.
 */
export function slotFor(group: DubGroup, nextStartMs?: number | null): number {
  const own = group.endMs - group.startMs;
  if (nextStartMs === undefined || nextStartMs === null || !Number.isFinite(nextStartMs))
    return own;
  return Math.max(own, nextStartMs - SLOT_MARGIN_MS - group.startMs);
}

/** How speech of `speechMs` is fitted into a slot of `slotMs`. */
export function fitToSlot(speechMs: number, slotMs: number): SlotFit {
  if (!(speechMs > 0) || !(slotMs > 0)) return { kind: "accept", overrun: 0 };
  if (speechMs <= slotMs + EPSILON) {
    const padMs = Math.round(slotMs - speechMs);
    return padMs === 0 ? { kind: "accept", overrun: 0 } : { kind: "pad", padMs };
  }
  const overrun = speechMs / slotMs - 1;
  if (overrun <= FIT_ACCEPT_OVERRUN + EPSILON) return { kind: "accept", overrun };
  if (overrun <= FIT_MAX_COMPRESS + EPSILON) {
    return { kind: "compress", ratio: slotMs / speechMs, overrun };
  }
  return { kind: "compress-capped", ratio: 1 / (1 + FIT_MAX_COMPRESS), overrun };
}

export interface FittedSpeech {
  audio: Float32Array;
  fit: SlotFit;
  warning?: string;
}

/**
 * Group `index`'s speech fitted into its slot: padding adds no samples (the source track fills
 * the rest), compressing time-stretches it, and a speed-up that may be heard is reported.
 */
export function fitSpeech(
  index: number,
  audio: Float32Array,
  sampleRate: number,
  slotMs: number,
): FittedSpeech {
  const fit = fitToSlot((audio.length / sampleRate) * 1000, slotMs);
  const n = index + 1;
  const pct = (x: number): number => Math.round(x * 100);
  switch (fit.kind) {
    case "accept":
    case "pad":
      return { audio, fit };
    case "compress": {
      const stretched = timeStretch(audio, sampleRate, fit.ratio);
      if (fit.overrun <= FIT_WARN_OVERRUN) return { audio: stretched, fit };
      return {
        audio: stretched,
        fit,
        warning: `Group ${n}: speech compressed ${pct(fit.overrun)}% to fit its slot — a slight speed-up may be audible.`,
      };
    }
    case "compress-capped": {
      const spill = (1 + fit.overrun) / (1 + FIT_MAX_COMPRESS) - 1;
      return {
        audio: timeStretch(audio, sampleRate, fit.ratio),
        fit,
        warning:
          `Group ${n}: the translation runs ${pct(fit.overrun)}% over its time slot — compressed ` +
          `to the 35% ceiling, so it still spills ~${pct(spill)}% into the next pause. Editing ` +
          `this line shorter would fix it.`,
      };
    }
  }
}

export { mixDub, type DubMix } from "./dub-mix";
export { DubTtsUnavailableError, loadNeuralTts } from "./dub-tts";
