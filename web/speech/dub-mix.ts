// The dubbed track: the source audio lowered under the new speech, with the speech on top,
// rendered by the page's offline audio renderer.

import { duckingEnvelope, speechIntervals, type PlacedSpeech } from "./dub-duck";

export interface DubMix {
  /** One array per output channel (one or two). */
  channels: Float32Array[];
  sampleRate: number;
  durationMs: number;
}

/** The offline renderer's constructor; the page's own by default. */
export type OfflineContextFactory = (
  channels: number,
  frames: number,
  sampleRate: number,
) => OfflineAudioContext;

const pageContext: OfflineContextFactory = (channels, frames, sampleRate) =>
  new OfflineAudioContext(channels, frames, sampleRate);

/**
 * The source audio under the dubbed lines: it dips wherever speech plays and comes back between
 * lines; the output is as long as the longer of the two, in mono or stereo.
 */
export async function mixDub(
  source: AudioBuffer,
  lines: readonly PlacedSpeech[],
  makeContext: OfflineContextFactory = pageContext,
): Promise<DubMix> {
  const intervals = speechIntervals(lines);
  const totalMs = Math.max(source.duration * 1000, ...intervals.map((i) => i.endMs));
  const rate = source.sampleRate;
  const channelCount = Math.min(2, Math.max(1, source.numberOfChannels));
  const frames = Math.max(1, Math.ceil((totalMs / 1000) * rate));
  const context = makeContext(channelCount, frames, rate);

  const gain = context.createGain();
  gain.gain.setValueAtTime(1, 0);
  for (const point of duckingEnvelope(intervals, totalMs)) {
    gain.gain.linearRampToValueAtTime(point.gain, point.timeMs / 1000);
  }
  gain.connect(context.destination);
  const track = context.createBufferSource();
  track.buffer = source;
  track.connect(gain);
  track.start(0);

  for (const line of lines) {
    if (line.audio.length === 0) continue;
    const buffer = context.createBuffer(1, line.audio.length, line.sampleRate);
    buffer.copyToChannel(line.audio as Float32Array<ArrayBuffer>, 0);
    const voice = context.createBufferSource();
    voice.buffer = buffer;
    voice.connect(context.destination);
    voice.start(line.startMs / 1000);
  }

  const rendered = await context.startRendering();
  const channels = Array.from({ length: rendered.numberOfChannels }, (_, c) =>
    rendered.getChannelData(c),
  );
  return { channels, sampleRate: rate, durationMs: totalMs };
}
