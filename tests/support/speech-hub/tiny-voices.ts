// Tiny voices with the shapes of the two voice kinds, for the stand-in hub: a multilingual pack
// (duration predictor, text encoder, denoising step, vocoder, configuration, character table and
// voice style) and a one-language voice for the speech library's text-to-speech pipeline. A few
// operators each stand in for a network, chosen so that a test can read back what ran:
//   - the pack's duration is 0.05 s per token (the mean of its voice style's duration part);
//   - its denoising step drops the noise on the first step and adds total_step / 4 on every step,
//     so the final latent is exactly the number of steps run when four were asked for;
//   - its vocoder turns each latent frame into CHUNK samples of STEP_LEVEL × that latent;
//   - the one-language voice speaks SAMPLES_PER_TOKEN samples per token, at MMS_Q8_LEVEL with the
//     8-bit weights and MMS_FP32_LEVEL with the full ones.

import { FLOAT, INT64, encodeModel, f32, i64, node } from "./onnx";

export const PACK_SAMPLE_RATE = 16000;
const BASE_CHUNK = 40;
const COMPRESS = 2;
const LATENT_DIM = 2;
/** Samples per latent frame. */
export const CHUNK = BASE_CHUNK * COMPRESS;
/** Seconds of speech per token. */
export const SECONDS_PER_TOKEN = 0.05;
/** The vocoder's sample value per step run. */
export const STEP_LEVEL = 0.1;

export const MMS_SAMPLE_RATE = 16000;
export const SAMPLES_PER_TOKEN = 100;
export const MMS_Q8_LEVEL = 0.25;
export const MMS_FP32_LEVEL = 0.5;

const keep = (k: number) => [{ name: "keepdims", i: k }];

const textInputs = (style: string) => [
  { name: "text_ids", type: INT64, shape: [1, "text_length"] },
  { name: style, type: FLOAT, shape: [1, "style_rows", "style_width"] },
  { name: "text_mask", type: FLOAT, shape: [1, 1, "text_length"] },
];

function durationPredictor(): Uint8Array {
  return encodeModel({
    name: "duration_predictor",
    inputs: textInputs("style_dp"),
    outputs: [{ name: "duration", type: FLOAT, shape: [1] }],
    initializers: [i64("all", [2], [1, 2])],
    nodes: [
      node("ReduceSum", ["text_mask", "all"], ["tokens"], keep(0)),
      node("ReduceMean", ["style_dp"], ["perToken"], [{ name: "axes", ints: [1, 2] }, ...keep(0)]),
      node("Mul", ["tokens", "perToken"], ["duration"]),
    ],
  });
}

function textEncoder(): Uint8Array {
  return encodeModel({
    name: "text_encoder",
    inputs: textInputs("style_ttl"),
    outputs: [{ name: "text_emb", type: FLOAT, shape: [1, 1, "text_length"] }],
    initializers: [i64("one", [1], [1])],
    nodes: [
      node("Cast", ["text_ids"], ["ids"], [{ name: "to", i: FLOAT }]),
      node("Unsqueeze", ["ids", "one"], ["ids3"]),
      node("Mul", ["ids3", "text_mask"], ["text_emb"]),
    ],
  });
}

function vectorEstimator(): Uint8Array {
  return encodeModel({
    name: "vector_estimator",
    inputs: [
      { name: "noisy_latent", type: FLOAT, shape: [1, LATENT_DIM * COMPRESS, "latent_length"] },
      { name: "text_emb", type: FLOAT, shape: [1, 1, "text_length"] },
      { name: "style_ttl", type: FLOAT, shape: [1, "style_rows", "style_width"] },
      { name: "latent_mask", type: FLOAT, shape: [1, 1, "latent_length"] },
      { name: "text_mask", type: FLOAT, shape: [1, 1, "text_length"] },
      { name: "current_step", type: FLOAT, shape: [1] },
      { name: "total_step", type: FLOAT, shape: [1] },
    ],
    outputs: [
      { name: "denoised_latent", type: FLOAT, shape: [1, LATENT_DIM * COMPRESS, "latent_length"] },
    ],
    initializers: [f32("one", [1], [1]), f32("four", [1], [4])],
    nodes: [
      node("Min", ["current_step", "one"], ["started"]),
      node("Mul", ["noisy_latent", "started"], ["kept"]),
      node("Div", ["total_step", "four"], ["increment"]),
      node("Add", ["kept", "increment"], ["stepped"]),
      node("Mul", ["stepped", "latent_mask"], ["denoised_latent"]),
    ],
  });
}

// Turns a [1, frames] signal into [1, frames × per] samples of level × the signal.
function spread(frames: string, per: number, level: number, out: string) {
  return {
    initializers: [
      i64("two", [1], [2]),
      i64("repeat", [3], [1, 1, per]),
      i64("flat", [2], [1, -1]),
      f32("level", [], [level]),
    ],
    nodes: [
      node("Unsqueeze", [frames, "two"], ["frames3"]),
      node("Tile", ["frames3", "repeat"], ["tiled"]),
      node("Reshape", ["tiled", "flat"], ["wave"]),
      node("Mul", ["wave", "level"], [out]),
    ],
  };
}

function vocoder(): Uint8Array {
  const samples = spread("frames", CHUNK, STEP_LEVEL, "wav_tts");
  return encodeModel({
    name: "vocoder",
    inputs: [{ name: "latent", type: FLOAT, shape: [1, LATENT_DIM * COMPRESS, "latent_length"] }],
    outputs: [{ name: "wav_tts", type: FLOAT, shape: [1, "samples"] }],
    initializers: samples.initializers,
    nodes: [
      node("ReduceMean", ["latent"], ["frames"], [{ name: "axes", ints: [1] }, ...keep(0)]),
      ...samples.nodes,
    ],
  });
}

const json = (value: unknown) => new TextEncoder().encode(JSON.stringify(value, null, 1));

/** A voice style of the given dimensions, every value `value`, as nested lists. */
function styleOf(dims: number[], value: number): { dims: number[]; data: unknown } {
  const nest = (level: number): unknown =>
    level === dims.length - 1
      ? new Array(dims[level]).fill(value)
      : Array.from({ length: dims[level]! }, () => nest(level + 1));
  return { dims, data: nest(0) };
}

/** The character table: every code point below 128 is its own id; nothing beyond. */
export const TABLE_SIZE = 128;

/** The pack's files, by their path in its hub repository. */
export function tinySupertonicFiles(): Map<string, Uint8Array> {
  return new Map([
    [
      "onnx/tts.json",
      json({
        ae: { sample_rate: PACK_SAMPLE_RATE, base_chunk_size: BASE_CHUNK },
        ttl: { chunk_compress_factor: COMPRESS, latent_dim: LATENT_DIM },
      }),
    ],
    ["onnx/unicode_indexer.json", json(Array.from({ length: TABLE_SIZE }, (_, i) => i))],
    ["onnx/duration_predictor.onnx", durationPredictor()],
    ["onnx/text_encoder.onnx", textEncoder()],
    ["onnx/vector_estimator.onnx", vectorEstimator()],
    ["onnx/vocoder.onnx", vocoder()],
    [
      "voice_styles/F1.json",
      json({
        style_ttl: styleOf([1, 3, 4], 0.5),
        style_dp: styleOf([1, 2, 2], SECONDS_PER_TOKEN),
      }),
    ],
  ]);
}

/** The pack's files as a voice folder stores them, sorted. */
export const PACK_STORED_NAMES = [
  "onnx_duration_predictor.onnx",
  "onnx_text_encoder.onnx",
  "onnx_tts.json",
  "onnx_unicode_indexer.json",
  "onnx_vector_estimator.onnx",
  "onnx_vocoder.onnx",
  "voice_styles_F1.json",
];

/** Samples the tiny pack speaks for a text of `tokens` tokens (tags and all). */
export function packSamples(tokens: number): number {
  const seconds = (tokens * SECONDS_PER_TOKEN) / 1.05;
  return Math.ceil(Math.floor(seconds * PACK_SAMPLE_RATE) / CHUNK) * CHUNK;
}

// The one-language voice reads characters: lower-case letters, space and a few marks.
const MMS_VOCAB = ["<pad>", ..." abcdefghijklmnopqrstuvwxyz'.,?!-"];

function mmsModel(level: number): Uint8Array {
  const samples = spread("mask", SAMPLES_PER_TOKEN, level, "waveform");
  return encodeModel({
    name: "vits",
    inputs: [
      { name: "input_ids", type: INT64, shape: ["batch_size", "sequence_length"] },
      { name: "attention_mask", type: INT64, shape: ["batch_size", "sequence_length"] },
    ],
    outputs: [{ name: "waveform", type: FLOAT, shape: ["batch_size", "num_samples"] }],
    initializers: samples.initializers,
    nodes: [
      node("Cast", ["attention_mask"], ["mask"], [{ name: "to", i: FLOAT }]),
      ...samples.nodes,
    ],
  });
}

/** The one-language voice's files, by their path in its hub repository. */
export function tinyMmsFiles(): Map<string, Uint8Array> {
  return new Map([
    ["config.json", json({ model_type: "vits", sampling_rate: MMS_SAMPLE_RATE })],
    [
      "tokenizer.json",
      json({
        version: "1.0",
        truncation: null,
        padding: null,
        added_tokens: [
          {
            id: 0,
            content: "<pad>",
            single_word: false,
            lstrip: false,
            rstrip: false,
            normalized: false,
            special: true,
          },
        ],
        normalizer: { type: "Lowercase" },
        pre_tokenizer: null,
        post_processor: null,
        decoder: null,
        model: {
          type: "BPE",
          dropout: null,
          unk_token: "<pad>",
          continuing_subword_prefix: null,
          end_of_word_suffix: null,
          fuse_unk: false,
          byte_fallback: false,
          vocab: Object.fromEntries(MMS_VOCAB.map((c, i) => [c, i])),
          merges: [],
        },
      }),
    ],
    [
      "tokenizer_config.json",
      json({ tokenizer_class: "VitsTokenizer", pad_token: "<pad>", unk_token: "<pad>" }),
    ],
    ["onnx/model.onnx", mmsModel(MMS_FP32_LEVEL)],
    ["onnx/model_quantized.onnx", mmsModel(MMS_Q8_LEVEL)],
  ]);
}
