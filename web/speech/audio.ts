// Audio as the speech model takes it: mono 32-bit float samples at 16000 Hz.

import {
  audioPieces,
  decodePieces,
  outputLength,
  pieceBytes,
  piecePlace,
  type DecodedPiece,
  type PiecePlan,
} from "./audio-pieces";

export const SPEECH_RATE = 16_000;

export const UNDECODABLE_MEDIA_MESSAGE =
  "Pelundra could not read the sound in this file. It may be damaged, or in a format that cannot be played here; try an MP3, WAV or M4A file, or a video with a standard sound track.";

/** A media file whose sound the page's decoder cannot read; `reason` says why, for the log. */
export class UndecodableMediaError extends Error {
  readonly reason: string;
  constructor(cause: unknown) {
    super(UNDECODABLE_MEDIA_MESSAGE);
    this.name = "UndecodableMediaError";
    this.reason = `the page's decoder could not read the file's audio: ${String(cause)}`;
  }
}

export const NO_SOUND_TRACK_MESSAGE =
  "This video has no sound track, so there is no speech in it to work with.";

/** A video without any sound track: nothing to decode, and nothing damaged either. */
export class NoSoundTrackError extends Error {
  constructor() {
    super(NO_SOUND_TRACK_MESSAGE);
    this.name = "NoSoundTrackError";
  }
}

/** How long the player may take to read a file's tracks before the probe gives up. */
const TRACK_PROBE_MS = 15_000;

/**
 * Whether `file` is a video with no sound track, as the page's player reads its tracks; false
 * where the page has no player or the player cannot read the file (it is then damaged, or in a
 * format the player does not know).
 */
export async function isVideoWithoutSound(file: Blob): Promise<boolean> {
  const doc = (globalThis as { document?: Document }).document;
  if (typeof doc?.createElement !== "function" || typeof URL.createObjectURL !== "function") {
    return false;
  }
  const video = doc.createElement("video") as HTMLVideoElement & {
    audioTracks?: { length: number };
    videoTracks?: { length: number };
  };
  if (video.audioTracks === undefined || video.videoTracks === undefined) return false;
  const url = URL.createObjectURL(file);
  try {
    video.muted = true;
    video.preload = "metadata";
    const read = await new Promise<boolean>((resolve) => {
      const timer = setTimeout(() => resolve(false), TRACK_PROBE_MS);
      const end = (ok: boolean) => () => {
        clearTimeout(timer);
        resolve(ok);
      };
      video.addEventListener("loadedmetadata", end(true), { once: true });
      video.addEventListener("error", end(false), { once: true });
      video.src = url;
    });
    return read && video.videoTracks.length > 0 && video.audioTracks.length === 0;
  } finally {
    video.removeAttribute("src");
    video.load();
    URL.revokeObjectURL(url);
  }
}

/**
 * What a media file whose sound could not be decoded fails with: a video without a sound track
 * is told so; anything else may be damaged or in a format that cannot be played here.
 */
export async function undecodableMedia(file: Blob, cause: unknown): Promise<Error> {
  const soundless = await isVideoWithoutSound(file).catch(() => false);
  return soundless ? new NoSoundTrackError() : new UndecodableMediaError(cause);
}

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

/** How many 16 kHz samples a decoded buffer makes. */
function speechLength(buffer: DecodedAudio): number {
  const rate = buffer.sampleRate;
  if (!(rate > 0)) throw new Error(`invalid sample rate: ${rate}`);
  if (Math.abs(rate - SPEECH_RATE) < 1) return buffer.length;
  return Math.max(1, Math.floor(buffer.length / (rate / SPEECH_RATE)));
}

/** Samples [from, to) of what `speechSamples` makes of a buffer, computed alike. */
function speechRange(buffer: DecodedAudio, mixDown: boolean, from: number, to: number) {
  const rate = buffer.sampleRate;
  const channels = Array.from(
    { length: mixDown ? Math.max(1, buffer.numberOfChannels) : 1 },
    (_, c) => buffer.getChannelData(c),
  );
  const n = buffer.length;
  const ratio = Math.abs(rate - SPEECH_RATE) < 1 ? 1 : rate / SPEECH_RATE;
  const out = new Float32Array(Math.max(0, to - from));
  const scale = 1 / channels.length;
  for (const data of channels) {
    for (let i = from; i < to; i++) {
      const pos = i * ratio;
      const a = Math.floor(pos);
      const b = Math.min(a + 1, n - 1);
      const x = data[a] ?? 0;
      out[i - from]! += (x + ((data[b] ?? 0) - x) * (pos - a)) * scale;
    }
  }
  return out;
}

/**
 * The model's samples of a decoded buffer: its channels averaged (channel 0 only unless
 * mixDown) and brought to 16 kHz as `resampleTo16k` does, written straight into the one array
 * that is returned, whatever the buffer's rate and channels.
 */
export function speechSamples(buffer: DecodedAudio, mixDown: boolean): Float32Array {
  return speechRange(buffer, mixDown, 0, speechLength(buffer));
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
  return decodeWhole(file, mixDown);
}

async function decodeWhole(file: Blob, mixDown: boolean): Promise<Float32Array> {
  const bytes = await file.arrayBuffer();
  const ctx = decodingContext();
  let buffer: AudioBuffer;
  try {
    buffer = await ctx.decodeAudioData(bytes);
  } catch (error) {
    if (mixDown) throw await undecodableMedia(file, error);
    throw error;
  } finally {
    await ctx.close?.().catch(() => undefined);
  }
  return speechSamples(buffer, mixDown);
}

/**
 * Where a run reads its 16 kHz mono samples: the whole recording in one array, or a window at a
 * time from elsewhere (decoded as it is read, or asked of the page by the worker).
 */
export interface SampleSource {
  /** How many samples the recording has. */
  length: number;
  /** Samples [start, end); the run keeps the array only while it transcribes that window. */
  read(start: number, end: number): Float32Array | Promise<Float32Array>;
  /**
   * Whether each read gives an array of its own, which may be moved to another thread; otherwise
   * a read may be a view into samples the source still needs.
   */
  owned?: boolean;
  /** Lets go of what reading needed (the decoder); called once the run has ended. */
  close?(): void;
}

/** A source over samples decoded already. */
export const arraySource = (samples: Float32Array): SampleSource => ({
  length: samples.length,
  read: (start, end) => samples.subarray(start, end),
});

/**
 * The 16 kHz mono samples of sound decoded already (the dub's), made a window at a time as they
 * are read, so that no second copy of the whole recording is made beside it.
 */
export function decodedSource(buffer: DecodedAudio): SampleSource {
  const length = speechLength(buffer);
  return {
    length,
    owned: true,
    read: (start, end) => {
      const from = Math.max(0, Math.min(start, length));
      return speechRange(buffer, true, from, Math.max(from, Math.min(end, length)));
    },
  };
}

/** Adds a decoded piece's frames [start, start + count), its channels averaged, into `target`. */
function mixInto(target: Float32Array, piece: DecodedPiece, start: number, count: number): void {
  const channels = Math.max(1, piece.numberOfChannels);
  const scale = 1 / channels;
  for (let c = 0; c < channels; c++) {
    const data = piece.getChannelData(c).subarray(start, start + count);
    if (channels === 1) target.set(data);
    else for (let i = 0; i < count; i++) target[i]! += data[i]! * scale;
  }
}

/**
 * A media file's 16 kHz mono samples (channels averaged) as a source. Ogg Opus and WAV files are
 * decoded as they are read, a piece at a time, so that a long recording is never held whole: only
 * its first piece is decoded here (which tells its exact length and whether it decodes at all).
 * Should a later piece fail, the file is decoded whole then, as `decodeSpeechAudio` would have.
 * Other containers are decoded whole at once.
 */
export async function speechSampleSource(file: Blob): Promise<SampleSource> {
  const plan = await audioPieces(file, SPEECH_RATE).catch(() => null);
  if (plan) {
    try {
      return await piecewiseSource(file, plan);
    } catch (error) {
      console.warn("[stt] decoding the file whole after a piece failed:", error);
    }
  }
  return arraySource(await decodeWhole(file, true));
}

async function piecewiseSource(file: Blob, plan: PiecePlan): Promise<SampleSource> {
  const ctx = decodingContext();
  const decode = async (index: number): Promise<DecodedPiece> =>
    ctx.decodeAudioData(await pieceBytes(file, plan.pieces[index]!));
  const first = await decode(0);
  const length = outputLength(plan, SPEECH_RATE, first);
  // The last piece decoded: consecutive windows overlap, and share the piece where they meet.
  let held: { index: number; piece: DecodedPiece } | null = { index: 0, piece: first };
  let whole: Promise<Float32Array> | null = null;
  const places = plan.pieces.map((_, i) => piecePlace(plan, i, SPEECH_RATE, length));

  const readPieces = async (from: number, to: number): Promise<Float32Array> => {
    const out = new Float32Array(to - from);
    for (const [index, place] of places.entries()) {
      const lo = Math.max(from, place.at);
      const hi = Math.min(to, place.until);
      if (lo >= hi) continue;
      if (held?.index !== index) {
        held = null;
        held = { index, piece: await decode(index) };
      }
      const start = place.start + (lo - place.at);
      const count = Math.max(0, Math.min(hi - lo, held.piece.length - start));
      mixInto(out.subarray(lo - from, lo - from + count), held.piece, start, count);
    }
    return out;
  };

  return {
    length,
    owned: true,
    close: () => void ctx.close?.().catch(() => undefined),
    read: async (start, end) => {
      const from = Math.max(0, Math.min(start, length));
      const to = Math.max(from, Math.min(end, length));
      if (!whole) {
        try {
          return await readPieces(from, to);
        } catch (error) {
          console.warn("[stt] decoding the file whole after a piece failed:", error);
          held = null;
          whole = decodeWhole(file, true);
        }
      }
      return (await whole).slice(from, to);
    },
  };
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
          const target = out.subarray(at, at + count);
          if (mixDown) mixInto(target, piece, start, count);
          else target.set(piece.getChannelData(0).subarray(start, start + count));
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
