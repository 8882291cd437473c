// Where the source track is lowered under the dubbed speech, and the gain curve that does it.

/** The source track's level under speech: −13 dB. */
export const DUCK_GAIN_DB = -13;
/** How long the level takes to go down before speech and back up after it. */
export const DUCK_RAMP_MS = 120;
/** Speech this close to the speech before it shares its dip rather than bobbing up between. */
export const DUCK_MERGE_GAP_MS = 2 * DUCK_RAMP_MS;

export const DUCK_GAIN = 10 ** (DUCK_GAIN_DB / 20);

export interface SpeechInterval {
  startMs: number;
  endMs: number;
}

/** One point of the gain curve; the points are joined by linear ramps from level 1 at 0. */
export interface GainPoint {
  timeMs: number;
  gain: number;
}

/** What a dubbed line contributes to the mix: its start and its spoken samples. */
export interface PlacedSpeech {
  startMs: number;
  audio: Float32Array;
  sampleRate: number;
}

/** The intervals the speech occupies, sorted, with close ones merged; empty speech is dropped. */
export function speechIntervals(lines: readonly PlacedSpeech[]): SpeechInterval[] {
  const intervals = lines
    .map((l) => ({ startMs: l.startMs, endMs: l.startMs + (l.audio.length / l.sampleRate) * 1000 }))
    .filter((i) => i.endMs > i.startMs)
    .sort((a, b) => a.startMs - b.startMs);
  const merged: SpeechInterval[] = [];
  for (const interval of intervals) {
    const last = merged.at(-1);
    if (last && interval.startMs - last.endMs < DUCK_MERGE_GAP_MS) {
      last.endMs = Math.max(last.endMs, interval.endMs);
    } else {
      merged.push({ ...interval });
    }
  }
  return merged;
}

/**
 * The source track's gain over `totalMs`: for every interval, full level a ramp before it, the
 * dip through it, full level a ramp after it; times never go back and never pass the end.
 */
export function duckingEnvelope(
  intervals: readonly SpeechInterval[],
  totalMs: number,
): GainPoint[] {
  const points: GainPoint[] = [];
  let previous = 0;
  const at = (timeMs: number, gain: number): void => {
    previous = Math.min(Math.max(timeMs, previous), totalMs);
    points.push({ timeMs: previous, gain });
  };
  for (const { startMs, endMs } of intervals) {
    at(startMs - DUCK_RAMP_MS, 1);
    at(startMs, DUCK_GAIN);
    at(endMs, DUCK_GAIN);
    at(endMs + DUCK_RAMP_MS, 1);
  }
  return points;
}
