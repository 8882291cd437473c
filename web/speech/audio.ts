// Audio as the speech model takes it: mono 32-bit float samples at 16000 Hz.

export const SPEECH_RATE = 16_000;

export const UNDECODABLE_MEDIA_MESSAGE =
  "couldn't read audio from this file — the container or codec isn't decodable here (try an mp3/wav/m4a, or an mp4/webm with a standard audio track)";

/** Linear-interpolation resampling to 16 kHz; a rate within 1 Hz of it gives a copy. */
export function resampleTo16k(samples: Float32Array, rate: number): Float32Array {
  if (!(rate > 0)) throw new Error(`invalid sample rate: ${rate}`);
  if (Math.abs(rate - SPEECH_RATE) < 1) return samples.slice();
  const n = samples.length;
  const ratio = rate / SPEECH_RATE;
  const out = new Float32Array(Math.max(1, Math.floor(n / ratio)));
  for (let i = 0; i < out.length; i++) {
    const pos = i * ratio;
    const a = Math.floor(pos);
    const b = Math.min(a + 1, n - 1);
    const frac = pos - a;
    const x = samples[a] ?? 0;
    const y = samples[b] ?? 0;
    out[i] = x + (y - x) * frac;
  }
  return out;
}

interface DecodingContext {
  decodeAudioData(data: ArrayBuffer): Promise<AudioBuffer>;
  close?: () => Promise<void>;
}

/**
 * A context that can decode. An offline context needs no audio device (none exists under a
 * headless display) and, made at 16 kHz, hands back samples at the model's rate already.
 */
function decodingContext(): DecodingContext {
  const g = globalThis as {
    OfflineAudioContext?: new (channels: number, length: number, rate: number) => DecodingContext;
    AudioContext?: new () => DecodingContext;
    webkitAudioContext?: new () => DecodingContext;
  };
  if (g.OfflineAudioContext) return new g.OfflineAudioContext(1, 1, SPEECH_RATE);
  const Realtime = g.AudioContext ?? g.webkitAudioContext;
  if (!Realtime) throw new Error("no audio context");
  return new Realtime();
}

/** Whether this page can decode audio at all. */
export function audioDecodingSupported(): boolean {
  const g = globalThis as { AudioContext?: unknown; webkitAudioContext?: unknown };
  return !!(g.AudioContext ?? g.webkitAudioContext);
}

/** Mixes the channels of a decoded buffer into one (channel 0 only unless mixDown). */
export function monoSamples(
  buffer: Pick<AudioBuffer, "numberOfChannels" | "getChannelData" | "length">,
  mixDown: boolean,
): Float32Array {
  if (!mixDown || buffer.numberOfChannels <= 1) return buffer.getChannelData(0).slice();
  const out = new Float32Array(buffer.length);
  for (let c = 0; c < buffer.numberOfChannels; c++) {
    const data = buffer.getChannelData(c);
    for (let i = 0; i < out.length; i++) out[i]! += data[i] ?? 0;
  }
  for (let i = 0; i < out.length; i++) out[i]! /= buffer.numberOfChannels;
  return out;
}

/**
 * Decodes a recording (mixDown false: channel 0) or a media file (mixDown true: channels
 * averaged; an undecodable file fails with a message people can act on) to 16 kHz mono.
 */
export async function decodeSpeechAudio(file: Blob, mixDown: boolean): Promise<Float32Array> {
  const bytes = await file.arrayBuffer();
  const ctx = decodingContext();
  let buffer: AudioBuffer;
  try {
    buffer = await ctx.decodeAudioData(bytes);
  } catch (error) {
    if (mixDown) throw new Error(UNDECODABLE_MEDIA_MESSAGE);
    throw error;
  } finally {
    await ctx.close?.().catch(() => undefined);
  }
  return resampleTo16k(monoSamples(buffer, mixDown), buffer.sampleRate);
}
