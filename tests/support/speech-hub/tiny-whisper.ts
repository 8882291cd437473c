// A tiny model with the shape of a Whisper ONNX export: the files, inputs, outputs, special tokens
// and configuration that the speech library reads, with a handful of operators in place of a
// network. It still listens: the encoder marks the 20 ms frames that are at least 20 dB above the
// quietest one, and the decoder answers with one segment from the first loud frame to the end of
// the last one, or with nothing for silence. Its words are fixed and it always hears English:
//   with timestamps     <|first|> " tiny whisper" <|last + 1|> <|endoftext|>
//   without timestamps  <|notimestamps|> " small speech" <|endoftext|>

import { FLOAT, INT64, encodeModel, f32, i64, node } from "./onnx";

export const WHISPER_LANGUAGES = [
  "en",
  "zh",
  "de",
  "es",
  "ru",
  "ko",
  "fr",
  "ja",
  "pt",
  "tr",
  "pl",
  "ca",
  "nl",
  "ar",
  "sv",
  "it",
  "id",
  "hi",
  "fi",
  "vi",
  "he",
  "uk",
  "el",
  "ms",
  "cs",
  "ro",
  "da",
  "hu",
  "ta",
  "no",
  "th",
  "ur",
  "hr",
  "bg",
  "lt",
  "la",
  "mi",
  "ml",
  "cy",
  "sk",
  "te",
  "fa",
  "lv",
  "bn",
  "sr",
  "az",
  "sl",
  "kn",
  "et",
  "mk",
  "br",
  "eu",
  "is",
  "hy",
  "ne",
  "mn",
  "bs",
  "kk",
  "sq",
  "sw",
  "gl",
  "mr",
  "pa",
  "si",
  "km",
  "sn",
  "yo",
  "so",
  "af",
  "oc",
  "ka",
  "be",
  "tg",
  "sd",
  "gu",
  "am",
  "yi",
  "lo",
  "uz",
  "fo",
  "ht",
  "ps",
  "tk",
  "nn",
  "mt",
  "sa",
  "lb",
  "my",
  "bo",
  "tl",
  "mg",
  "as",
  "tt",
  "haw",
  "ln",
  "ha",
  "ba",
  "jw",
  "su",
];

export const EOT = 50257;
export const SOT = 50258;
export const FIRST_LANGUAGE = 50259;
export const TRANSLATE = 50358;
export const TRANSCRIBE = 50359;
export const NO_TIMESTAMPS = 50363;
export const TIMESTAMP_BEGIN = 50364;
export const VOCAB = 51865;
const FRAMES = 1500;
const D_MODEL = 4;

// Word tokens, spelt as byte-level BPE spells them ("Ġ" is a leading space).
const WORDS = ["!", "Ġtiny", "Ġwhisper", "Ġsmall", "Ġspeech"];
const [TINY, WHISPER, SMALL, SPEECH] = [1, 2, 3, 4] as const;

export const TIMED_TEXT = "tiny whisper";
export const UNTIMED_TEXT = "small speech";

const axes = (a: number[], keepdims: number) => [
  { name: "axes", ints: a },
  { name: "keepdims", i: keepdims },
];

function encoder(): Uint8Array {
  return encodeModel({
    name: "encoder",
    inputs: [{ name: "input_features", type: FLOAT, shape: ["batch_size", 80, 3000] }],
    outputs: [{ name: "last_hidden_state", type: FLOAT, shape: ["batch_size", FRAMES, D_MODEL] }],
    initializers: [
      i64("pairs", [3], [0, FRAMES, 2]),
      i64("axis2", [1], [2]),
      // Features are log10 power scaled by 1/4, so 0.5 is 2 decades: 20 dB.
      f32("threshold", [], [0.5]),
      f32("width", [1, 1, D_MODEL], [1, 1, 1, 1]),
    ],
    nodes: [
      // Mean level of each 10 ms feature frame, then of each pair of them (one encoder frame).
      node("ReduceMean", ["input_features"], ["level10"], axes([1], 0)),
      node("Reshape", ["level10", "pairs"], ["paired"]),
      node("ReduceMean", ["paired"], ["level"], axes([2], 0)),
      node("ReduceMin", ["level"], ["floor"], axes([1], 1)),
      node("Sub", ["level", "floor"], ["above"]),
      node("Greater", ["above", "threshold"], ["loudBool"]),
      node("Cast", ["loudBool"], ["loud"], [{ name: "to", i: FLOAT }]),
      node("Unsqueeze", ["loud", "axis2"], ["loud3"]),
      node("Mul", ["loud3", "width"], ["last_hidden_state"]),
    ],
  });
}

// Markers in the next-token table, resolved from the audio in the graph.
const START = -1; // the first loud frame's timestamp (or the end of text for silence)
const CLIP = -2; // the first untimed word (or the end of text for silence)
const END = -3; // the timestamp after the last loud frame
const STAMP = -4; // after a timestamp: the words after the first one, the end of text after the last

function nextTokenTable(): number[] {
  const table = new Array<number>(VOCAB).fill(EOT);
  table[SOT] = FIRST_LANGUAGE; // "<|en|>": one step from the start token names the language
  for (let i = 0; i < WHISPER_LANGUAGES.length; i++) table[FIRST_LANGUAGE + i] = TRANSCRIBE;
  table[TRANSCRIBE] = START;
  table[NO_TIMESTAMPS] = CLIP;
  for (let t = TIMESTAMP_BEGIN; t < VOCAB; t++) table[t] = STAMP;
  table[TINY] = WHISPER;
  table[WHISPER] = END;
  table[SMALL] = SPEECH;
  table[SPEECH] = EOT;
  return table;
}

function decoder(): Uint8Array {
  return encodeModel({
    name: "decoder",
    inputs: [
      { name: "input_ids", type: INT64, shape: ["batch_size", "decoder_sequence_length"] },
      {
        name: "encoder_hidden_states",
        type: FLOAT,
        shape: ["batch_size", "encoder_sequence_length", D_MODEL],
      },
    ],
    outputs: [
      { name: "logits", type: FLOAT, shape: ["batch_size", "decoder_sequence_length", VOCAB] },
    ],
    initializers: [
      i64("table", [VOCAB], nextTokenTable()),
      f32(
        "frameIndex",
        [FRAMES],
        Array.from({ length: FRAMES }, (_, i) => i),
      ),
      f32("half", [], [0.5]),
      f32("big", [], [1e9]),
      f32("minusOne", [], [-1]),
      f32("one", [], [1]),
      f32("frames", [], [FRAMES]),
      i64("zero", [], [0]),
      i64("timestampBegin", [], [TIMESTAMP_BEGIN]),
      i64("eot", [], [EOT]),
      i64("firstTimed", [], [TINY]),
      i64("firstUntimed", [], [SMALL]),
      i64("start", [], [START]),
      i64("clip", [], [CLIP]),
      i64("end", [], [END]),
      i64("stamp", [], [STAMP]),
      i64("depth", [], [VOCAB]),
      f32("offOn", [2], [-10, 10]),
    ],
    nodes: [
      node("Gather", ["encoder_hidden_states", "zero"], ["loud"], [{ name: "axis", i: 2 }]),
      node("Greater", ["loud", "half"], ["isLoud"]),
      node("Where", ["isLoud", "frameIndex", "big"], ["loudOrBig"]),
      node("ReduceMin", ["loudOrBig"], ["first"], axes([1], 1)),
      node("Where", ["isLoud", "frameIndex", "minusOne"], ["loudOrNone"]),
      node("ReduceMax", ["loudOrNone"], ["last"], axes([1], 1)),
      node("Greater", ["last", "minusOne"], ["heard"]),
      node("Min", ["first", "frames"], ["firstClamped"]),
      node("Add", ["last", "one"], ["afterLast"]),
      node("Min", ["afterLast", "frames"], ["afterLastClamped"]),
      node("Cast", ["firstClamped"], ["firstFrame"], [{ name: "to", i: INT64 }]),
      node("Cast", ["afterLastClamped"], ["endFrame"], [{ name: "to", i: INT64 }]),
      node("Add", ["firstFrame", "timestampBegin"], ["startToken"]),
      node("Add", ["endFrame", "timestampBegin"], ["endToken"]),
      node("Where", ["heard", "startToken", "eot"], ["startChoice"]),
      node("Where", ["heard", "firstUntimed", "eot"], ["clipChoice"]),
      node("Equal", ["input_ids", "startToken"], ["afterStart"]),
      node("Where", ["afterStart", "firstTimed", "eot"], ["stampChoice"]),
      node("Gather", ["table", "input_ids"], ["next0"], [{ name: "axis", i: 0 }]),
      node("Equal", ["next0", "stamp"], ["isStamp"]),
      node("Where", ["isStamp", "stampChoice", "next0"], ["next1"]),
      node("Equal", ["next1", "end"], ["isEnd"]),
      node("Where", ["isEnd", "endToken", "next1"], ["next2"]),
      node("Equal", ["next2", "clip"], ["isClip"]),
      node("Where", ["isClip", "clipChoice", "next2"], ["next3"]),
      node("Equal", ["next3", "start"], ["isStart"]),
      node("Where", ["isStart", "startChoice", "next3"], ["next"]),
      node("OneHot", ["next", "depth", "offOn"], ["logits"], [{ name: "axis", i: -1 }]),
    ],
  });
}

function tokenizer(): object {
  const addedToken = (special: boolean) => (id: number, content: string) => ({
    id,
    content,
    single_word: false,
    lstrip: false,
    rstrip: false,
    normalized: false,
    special,
  });
  const special = addedToken(true);
  // As in the published exports, timestamps are added tokens but not special ones: the decoder
  // of timed results only reads timestamps among the ordinary tokens.
  const timestamp = addedToken(false);
  const added = [
    special(EOT, "<|endoftext|>"),
    special(SOT, "<|startoftranscript|>"),
    ...WHISPER_LANGUAGES.map((l, i) => special(FIRST_LANGUAGE + i, `<|${l}|>`)),
    special(TRANSLATE, "<|translate|>"),
    special(TRANSCRIBE, "<|transcribe|>"),
    special(50360, "<|startoflm|>"),
    special(50361, "<|startofprev|>"),
    special(50362, "<|nocaptions|>"),
    special(NO_TIMESTAMPS, "<|notimestamps|>"),
    ...Array.from({ length: VOCAB - TIMESTAMP_BEGIN }, (_, i) =>
      timestamp(TIMESTAMP_BEGIN + i, `<|${(i * 0.02).toFixed(2)}|>`),
    ),
  ];
  return {
    version: "1.0",
    truncation: null,
    padding: null,
    added_tokens: added,
    normalizer: null,
    pre_tokenizer: {
      type: "ByteLevel",
      add_prefix_space: false,
      trim_offsets: true,
      use_regex: true,
    },
    post_processor: null,
    decoder: { type: "ByteLevel", add_prefix_space: true, trim_offsets: true, use_regex: true },
    model: {
      type: "BPE",
      dropout: null,
      unk_token: null,
      continuing_subword_prefix: "",
      end_of_word_suffix: "",
      fuse_unk: false,
      byte_fallback: false,
      vocab: Object.fromEntries(WORDS.map((w, i) => [w, i])),
      merges: [],
    },
  };
}

const json = (value: unknown) => new TextEncoder().encode(JSON.stringify(value, null, 1));

/** The files of the model, by their path in the model's hub repository. */
export function tinyWhisperFiles(): Map<string, Uint8Array> {
  const langToId = Object.fromEntries(
    WHISPER_LANGUAGES.map((l, i) => [`<|${l}|>`, FIRST_LANGUAGE + i]),
  );
  const files = new Map<string, Uint8Array>();
  files.set(
    "config.json",
    json({
      model_type: "whisper",
      architectures: ["WhisperForConditionalGeneration"],
      is_encoder_decoder: true,
      d_model: D_MODEL,
      encoder_layers: 1,
      decoder_layers: 1,
      encoder_attention_heads: 1,
      decoder_attention_heads: 1,
      num_hidden_layers: 1,
      num_mel_bins: 80,
      max_source_positions: FRAMES,
      max_target_positions: 448,
      vocab_size: VOCAB,
      decoder_start_token_id: SOT,
      bos_token_id: EOT,
      eos_token_id: EOT,
      pad_token_id: EOT,
      use_cache: true,
    }),
  );
  files.set(
    "generation_config.json",
    json({
      decoder_start_token_id: SOT,
      bos_token_id: EOT,
      eos_token_id: EOT,
      pad_token_id: EOT,
      max_length: 448,
      is_multilingual: true,
      lang_to_id: langToId,
      task_to_id: { translate: TRANSLATE, transcribe: TRANSCRIBE },
      no_timestamps_token_id: NO_TIMESTAMPS,
      // The whole window may be silent before speech starts.
      max_initial_timestamp_index: FRAMES,
    }),
  );
  files.set(
    "preprocessor_config.json",
    json({
      feature_extractor_type: "WhisperFeatureExtractor",
      processor_class: "WhisperProcessor",
      feature_size: 80,
      sampling_rate: 16000,
      hop_length: 160,
      chunk_length: 30,
      n_fft: 400,
      n_samples: 480000,
      nb_max_frames: 3000,
      padding_side: "right",
      padding_value: 0.0,
      return_attention_mask: false,
    }),
  );
  files.set("tokenizer.json", json(tokenizer()));
  files.set(
    "tokenizer_config.json",
    json({
      tokenizer_class: "WhisperTokenizer",
      model_max_length: 1024,
      bos_token: "<|endoftext|>",
      eos_token: "<|endoftext|>",
      unk_token: "<|endoftext|>",
      pad_token: "<|endoftext|>",
      add_prefix_space: false,
      errors: "replace",
    }),
  );
  const enc = encoder();
  const dec = decoder();
  files.set("onnx/encoder_model.onnx", enc);
  files.set("onnx/decoder_model_merged.onnx", dec);
  // The 8-bit rung of the ladder: the same graphs (nothing in them is worth quantising).
  files.set("onnx/encoder_model_quantized.onnx", enc);
  files.set("onnx/decoder_model_merged_quantized.onnx", dec);
  return files;
}
