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

/** The parts of a decoded buffer that speech reads. */
export type DecodedAudio = Pick<
  AudioBuffer,
  "numberOfChannels" | "getChannelData" | "length" | "sampleRate"
>;

/**
 * The model's samples of a decoded buffer: its channels averaged (channel 0 only unless
 * mixDown) and brought to 16 kHz as `resampleTo16k` does, written straight into the one array
 * that is returned, whatever the buffer's rate and channels.
 */
export function speechSamples(buffer: DecodedAudio, mixDown: boolean): Float32Array {
  const rate = buffer.sampleRate;
  if (!(rate > 0)) throw new Error(`invalid sample rate: ${rate}`);
  const channels = Array.from(
    { length: mixDown ? Math.max(1, buffer.numberOfChannels) : 1 },
    (_, c) => buffer.getChannelData(c),
  );
  const n = buffer.length;
  const same = Math.abs(rate - SPEECH_RATE) < 1;
  const ratio = same ? 1 : rate / SPEECH_RATE;
  const out = new Float32Array(same ? n : Math.max(1, Math.floor(n / ratio)));
  const scale = 1 / channels.length;
  for (const data of channels) {
    for (let i = 0; i < out.length; i++) {
      const pos = i * ratio;
      const a = Math.floor(pos);
      const b = Math.min(a + 1, n - 1);
      const x = data[a] ?? 0;
      out[i]! += (x + ((data[b] ?? 0) - x) * (pos - a)) * scale;
    }
  }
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
  return speechSamples(buffer, mixDown);
}
