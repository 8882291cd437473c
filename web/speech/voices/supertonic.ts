// The multilingual pack's engine, run directly on ONNX Runtime Web: durations, text embedding, a
// noisy latent denoised in a fixed number of steps, and the vocoder.

import { throwIfAborted } from "../abort";
import { isWebPage, webPageMessage } from "../cache-adapter";
import { downloadFetch } from "../hub";
import type { EngineContext, SpeechAudio, VoiceEngine } from "./engine";
import { serveRuntimeLocally } from "./runtime";
import { voiceFileName } from "./state";
import {
  chunkForSynthesis,
  chunkLimit,
  normalizeSupertonicText,
  supertonicTokens,
} from "./supertonic-text";

export const SUPERTONIC_STEPS = 4;
export const SUPERTONIC_SPEED = 1.05;
export const SUPERTONIC_STYLE = "voice_styles/F1.json";
const DEFAULT_SAMPLE_RATE = 44100;
const PAUSE_SECONDS = 0.3;

const MODELS = ["duration_predictor", "text_encoder", "vector_estimator", "vocoder"] as const;
type ModelName = (typeof MODELS)[number];

interface OrtTensor {
  readonly data: unknown;
  readonly dims: readonly number[];
}
interface OrtSession {
  run(feeds: Record<string, OrtTensor>): Promise<Record<string, OrtTensor>>;
}
interface Ort {
  InferenceSession: {
    create(model: Uint8Array, options: { executionProviders: string[] }): Promise<OrtSession>;
  };
  Tensor: new (
    type: "float32" | "int64",
    data: Float32Array | BigInt64Array,
    dims: readonly number[],
  ) => OrtTensor;
  env?: { wasm?: { wasmPaths?: string | { mjs?: string; wasm?: string } } };
}

function asOrt(module: unknown): Ort {
  const ort = module as Partial<Ort> | null | undefined;
  if (typeof ort?.InferenceSession?.create !== "function" || typeof ort.Tensor !== "function") {
    throw new Error("supertonic: onnxruntime-web exposed no InferenceSession/Tensor");
  }
  return ort as Ort;
}

/** The pack's settings from its configuration file. */
export interface SupertonicConfig {
  sampleRate: number;
  /** Samples per latent frame. */
  chunk: number;
  /** Channels of the latent. */
  channels: number;
}

function positive(value: unknown, name: string): number {
  if (typeof value === "number" && Number.isInteger(value) && value > 0) return value;
  throw new Error(`supertonic: tts.json has no usable ${name}`);
}

export function readSupertonicConfig(json: unknown): SupertonicConfig {
  const c = (json ?? {}) as {
    ae?: { sample_rate?: unknown; base_chunk_size?: unknown };
    ttl?: { chunk_compress_factor?: unknown; latent_dim?: unknown };
  };
  const compress = positive(c.ttl?.chunk_compress_factor, "ttl.chunk_compress_factor");
  return {
    sampleRate:
      c.ae?.sample_rate === undefined
        ? DEFAULT_SAMPLE_RATE
        : positive(c.ae.sample_rate, "ae.sample_rate"),
    chunk: positive(c.ae?.base_chunk_size, "ae.base_chunk_size") * compress,
    channels: positive(c.ttl?.latent_dim, "ttl.latent_dim") * compress,
  };
}

/** A voice style part ({data: nested lists, dims}) as flat values with its dimensions. */
export function styleValues(part: unknown): { values: Float32Array; dims: number[] } {
  const p = (part ?? {}) as { data?: unknown; dims?: unknown };
  const dims = Array.isArray(p.dims) ? p.dims.map(Number) : [];
  const values = Array.isArray(p.data) ? (p.data.flat(Infinity) as unknown[]).map(Number) : [];
  const need = dims.reduce((n, d) => n * d, 1);
  if (values.length !== need) {
    throw new Error(
      `supertonic: voice style has ${values.length} values but dims ${dims.join("x")} need ${need}`,
    );
  }
  return { values: Float32Array.from(values), dims };
}

/** Standard normal samples by Box–Muller. */
export function gaussianNoise(count: number, random: () => number): Float32Array {
  const out = new Float32Array(count);
  for (let i = 0; i < count; i++) {
    const u1 = Math.max(0.0001, random());
    const u2 = random();
    out[i] = Math.sqrt(-2 * Math.log(u1)) * Math.cos(2 * Math.PI * u2);
  }
  return out;
}

/** Latent frames for a duration in seconds. */
export const latentFrames = (seconds: number, config: SupertonicConfig): number =>
  Math.ceil(Math.floor(seconds * config.sampleRate) / config.chunk);

/** Chunks joined in order with a pause between each two. */
export function joinWithPauses(parts: Float32Array[], sampleRate: number): Float32Array {
  const pause = Math.floor(PAUSE_SECONDS * sampleRate);
  const total = parts.reduce((n, p) => n + p.length, 0) + pause * Math.max(0, parts.length - 1);
  const out = new Float32Array(total);
  let at = 0;
  parts.forEach((part, i) => {
    if (i > 0) at += pause;
    out.set(part, at);
    at += part.length;
  });
  return out;
}

export async function loadSupertonic(context: EngineContext): Promise<VoiceEngine> {
  const { voice, cache, signal, runtime: rt } = context;
  const tag = voice.engineLang;
  if (!tag || !voice.packId) {
    throw new Error("supertonic loader needs the catalog entry (language + pack id)");
  }
  const lib = await rt.importLibrary();
  const ort = asOrt(await rt.importOrt());
  if (rt.hasWindow) serveRuntimeLocally(ort.env?.wasm, rt.origin);

  const hub = rt.modelHub().replace(/\/+$/, "");
  const download = downloadFetch((input, init) => rt.fetch(String(input), init));
  const file = async (path: string): Promise<Uint8Array> => {
    const url = `${hub}/${voice.modelId}/resolve/main/${path}`;
    const hit = await cache.match(url);
    if (hit) return new Uint8Array(await hit.arrayBuffer());
    throwIfAborted(signal);
    const response = await download(url, { signal: signal ?? null });
    if (!response.ok) throw new Error(`supertonic: ${path} -> HTTP ${response.status}`);
    // A sign-in or error page never reaches the runtime as a model.
    if (isWebPage(response)) {
      void response.body?.cancel().catch(() => undefined);
      throw new Error(webPageMessage("voice", voiceFileName(url, voice.modelId)));
    }
    // Into storage chunk by chunk while the bytes are read for the session.
    const [bytes] = await Promise.all([response.clone().arrayBuffer(), cache.put(url, response)]);
    return new Uint8Array(bytes);
  };
  const json = async (path: string): Promise<unknown> =>
    JSON.parse(new TextDecoder().decode(await file(path)));

  const config = readSupertonicConfig(await json("onnx/tts.json"));
  const table = (await json("onnx/unicode_indexer.json")) as number[];
  if (!Array.isArray(table)) throw new Error("supertonic: unicode_indexer.json is not a table");
  const provider = rt.hasWindow ? "wasm" : "cpu";
  const sessions = {} as Record<ModelName, OrtSession>;
  for (const name of MODELS) {
    const bytes = await file(`onnx/${name}.onnx`);
    sessions[name] = await ort.InferenceSession.create(bytes, { executionProviders: [provider] });
  }
  const style = (await json(SUPERTONIC_STYLE)) as { style_ttl?: unknown; style_dp?: unknown };
  const tensor = (part: unknown) => {
    const { values, dims } = styleValues(part);
    return new ort.Tensor("float32", values, dims);
  };
  const styleTtl = tensor(style.style_ttl);
  const styleDp = tensor(style.style_dp);
  const f32 = (values: Float32Array, dims: number[]) => new ort.Tensor("float32", values, dims);

  const speak = async (chunk: string): Promise<Float32Array> => {
    const ids = supertonicTokens(normalizeSupertonicText(chunk, tag), table);
    const length = ids.length;
    const textIds = new ort.Tensor("int64", BigInt64Array.from(ids, BigInt), [1, length]);
    const textMask = f32(new Float32Array(length).fill(1), [1, 1, length]);
    const { duration } = await sessions.duration_predictor.run({
      text_ids: textIds,
      style_dp: styleDp,
      text_mask: textMask,
    });
    const seconds = Array.from(duration!.data as Float32Array, (d) => d / SUPERTONIC_SPEED);
    const { text_emb: textEmb } = await sessions.text_encoder.run({
      text_ids: textIds,
      style_ttl: styleTtl,
      text_mask: textMask,
    });
    const frames = latentFrames(Math.max(...seconds), config);
    const latentMask = new Float32Array(frames);
    latentMask.fill(1, 0, latentFrames(seconds[0] ?? 0, config));
    let latent = f32(gaussianNoise(config.channels * frames, rt.random), [
      1,
      config.channels,
      frames,
    ]);
    const totalStep = f32(Float32Array.of(SUPERTONIC_STEPS), [1]);
    for (let step = 0; step < SUPERTONIC_STEPS; step++) {
      const out = await sessions.vector_estimator.run({
        noisy_latent: latent,
        text_emb: textEmb!,
        style_ttl: styleTtl,
        latent_mask: f32(latentMask, [1, 1, frames]),
        text_mask: textMask,
        current_step: f32(Float32Array.of(step), [1]),
        total_step: totalStep,
      });
      latent = out.denoised_latent!;
    }
    const { wav_tts: wav } = await sessions.vocoder.run({ latent });
    return Float32Array.from(wav!.data as Float32Array);
  };

  return {
    backend: "wasm",
    async synthesize(text: string): Promise<SpeechAudio> {
      const parts: Float32Array[] = [];
      for (const chunk of chunkForSynthesis(text, chunkLimit(tag))) parts.push(await speak(chunk));
      return { audio: joinWithPauses(parts, config.sampleRate), sampleRate: config.sampleRate };
    },
  };
}
