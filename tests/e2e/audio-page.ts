// What the decoding end-to-end test runs inside the application's page: the piecewise decoders
// beside the page decoder's own decode of the whole file, compared there so that only figures
// come back.

import { audioPieces } from "../../web/speech/audio-pieces";
import {
  decodeAudioBuffer,
  decodeSpeechAudio,
  speechSampleSource,
  speechSamples,
} from "../../web/speech/audio";

export interface Comparison {
  pieces: number;
  length: number;
  wholeLength: number;
  channels: number;
  wholeChannels: number;
  /** Whether a piece failed and the file was decoded whole after all. */
  fellBack: boolean;
  /** The largest difference between the two anywhere. */
  maxDiff: number;
  /**
   * Speech only: the samples read from the file a window at a time, as a transcription reads
   * them, against the same file decoded in pieces in one go (their largest difference, and the
   * length each says the recording has); null at other rates.
   */
  windowed: { maxDiff: number; length: number } | null;
  /** The first sample after `afterS` louder than 0.3, in each. */
  onset: number;
  wholeOnset: number;
}

const bytesOf = (base64: string) => Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));

async function wholeDecode(file: Blob, rate: number): Promise<Float32Array[]> {
  const ctx = new OfflineAudioContext(1, 1, rate);
  const buffer = await ctx.decodeAudioData(await file.arrayBuffer());
  if (rate === 16_000) return [speechSamples(buffer, true)];
  return Array.from({ length: buffer.numberOfChannels }, (_, c) => buffer.getChannelData(c));
}

const onsetAfter = (data: Float32Array, from: number) => {
  for (let i = from; i < data.length; i++) if (Math.abs(data[i]!) > 0.3) return i;
  return -1;
};

/** The file decoded in pieces at `rate` (16 kHz: the speech samples) against decoding it whole. */
export async function compareDecodes(
  base64: string,
  type: string,
  rate: number,
  afterS: number,
): Promise<Comparison> {
  const file = new Blob([bytesOf(base64)], { type });
  const plan = await audioPieces(file, rate);
  const warn = console.warn;
  let fellBack = false;
  console.warn = (...args: unknown[]) => {
    fellBack = true;
    warn(...args);
  };
  const pieces = await (
    rate === 16_000
      ? decodeSpeechAudio(file, true).then((d) => [d])
      : decodeAudioBuffer(file, rate).then((b) =>
          Array.from({ length: b.numberOfChannels }, (_, c) => b.getChannelData(c)),
        )
  ).finally(() => (console.warn = warn));
  const whole = await wholeDecode(file, rate);
  let windowed: Comparison["windowed"] = null;
  if (rate === 16_000) {
    const source = await speechSampleSource(file);
    // The language is heard in the first 30 s, then the windows: 30 s, then 120 s from 5 s back.
    const reads = [
      [0, 30],
      [0, 30],
      [25, 150],
    ].map(([a, b]) => [a! * rate, b! * rate] as const);
    let diff = 0;
    const ref = pieces[0]!;
    for (const [from, to] of reads) {
      const got = await source.read(from, to);
      const want = ref.subarray(from, to);
      if (got.length !== want.length) diff = Infinity;
      for (let i = 0; i < Math.min(got.length, want.length); i++) {
        diff = Math.max(diff, Math.abs(got[i]! - want[i]!));
      }
    }
    source.close?.();
    windowed = { maxDiff: diff, length: source.length };
  }
  let maxDiff = 0;
  pieces.forEach((data, c) => {
    const ref = whole[c]!;
    for (let i = 0; i < Math.min(data.length, ref.length); i++) {
      maxDiff = Math.max(maxDiff, Math.abs(data[i]! - ref[i]!));
    }
  });
  return {
    pieces: plan?.pieces.length ?? 0,
    length: pieces[0]!.length,
    wholeLength: whole[0]!.length,
    channels: pieces.length,
    wholeChannels: whole.length,
    fellBack,
    maxDiff,
    windowed,
    onset: onsetAfter(pieces[0]!, afterS * rate),
    wholeOnset: onsetAfter(whole[0]!, afterS * rate),
  };
}
