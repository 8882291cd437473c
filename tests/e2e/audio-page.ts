// What the decoding end-to-end test runs inside the application's page: the piecewise decoders
// beside the page decoder's own decode of the whole file, compared there so that only figures
// come back.

import { audioPieces } from "../../web/speech/audio-pieces";
import { decodeAudioBuffer, decodeSpeechAudio, speechSamples } from "../../web/speech/audio";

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
    onset: onsetAfter(pieces[0]!, afterS * rate),
    wholeOnset: onsetAfter(whole[0]!, afterS * rate),
  };
}
