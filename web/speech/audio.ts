// Audio as the speech model takes it: mono 32-bit float samples at 16000 Hz.

import { audioPieces, decodePieces, type PiecePlan } from "./audio-pieces";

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
 * averaged; an undecodable file fails with a message people can act on) to 16 kHz mono. Ogg
 * Opus and WAV files are decoded a piece at a time into the one array that is returned; other
 * containers are decoded whole.
 */
export async function decodeSpeechAudio(file: Blob, mixDown: boolean): Promise<Float32Array> {
  const plan = await audioPieces(file, SPEECH_RATE).catch(() => null);
  if (plan) {
    try {
      return await decodeSpeechPieces(file, plan, mixDown);
    } catch (error) {
      console.warn("[stt] decoding the file whole after a piece failed:", error);
    }
  }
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

async function decodeSpeechPieces(
  file: Blob,
  plan: PiecePlan,
  mixDown: boolean,
): Promise<Float32Array> {
  let out = new Float32Array(0);
  const ctx = decodingContext();
  try {
    await decodePieces(
      file,
      plan,
      SPEECH_RATE,
      (bytes) => ctx.decodeAudioData(bytes),
      (length) => {
        out = new Float32Array(length);
        return (piece, start, count, at) => {
          const channels = mixDown ? Math.max(1, piece.numberOfChannels) : 1;
          const scale = 1 / channels;
          const target = out.subarray(at, at + count);
          for (let c = 0; c < channels; c++) {
            const data = piece.getChannelData(c).subarray(start, start + count);
            if (channels === 1) target.set(data);
            else for (let i = 0; i < count; i++) target[i]! += data[i]! * scale;
          }
        };
      },
    );
  } finally {
    await ctx.close?.().catch(() => undefined);
  }
  return out;
}

/**
 * A file's audio at `rate` with every channel, as the page's decoder gives it, decoded a piece
 * at a time where the container allows (see `decodeSpeechAudio`). Needs an offline context.
 */
export async function decodeAudioBuffer(file: Blob, rate: number): Promise<AudioBuffer> {
  const ctx = new OfflineAudioContext(1, 1, rate) as OfflineAudioContext & {
    close?: () => Promise<void>;
  };
  try {
    const plan = await audioPieces(file, rate).catch(() => null);
    if (plan) {
      try {
        let out: AudioBuffer | null = null;
        await decodePieces(
          file,
          plan,
          rate,
          (bytes) => ctx.decodeAudioData(bytes),
          (length, first) => {
            const buffer = ctx.createBuffer(first.numberOfChannels, length, rate);
            out = buffer;
            return (piece, start, count, at) => {
              for (let c = 0; c < buffer.numberOfChannels; c++) {
                const data = piece.getChannelData(c).subarray(start, start + count);
                buffer.copyToChannel(data, c, at);
              }
            };
          },
        );
        if (out) return out;
      } catch (error) {
        console.warn("[audio] decoding the file whole after a piece failed:", error);
      }
    }
    return await ctx.decodeAudioData(await file.arrayBuffer());
  } finally {
    await ctx.close?.().catch(() => undefined);
  }
}
