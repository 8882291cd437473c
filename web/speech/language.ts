// Between the model's language codes and the application's FLORES-200 codes, and the spoken
// language detection that the library leaves out.

import { bcp47ToFlores } from "../pipeline";
import type { AsrPipeline, SpeechLibrary } from "./runtime";
import { SPEECH_RATE } from "./audio";

/** The model's code of a BCP-47 tag: the primary subtag, lower-cased ("nb" is "no" there). */
export function toWhisperLanguage(bcp47: string): string {
  const primary = (bcp47.split(/[-_]/)[0] ?? "").toLowerCase();
  return primary === "nb" ? "no" : primary;
}

/** The FLORES code of a model language code, or null when there is none. */
export function whisperToFlores(code: string | null | undefined): string | null {
  const c = (code ?? "").trim().toLowerCase();
  if (c === "") return null;
  return bcp47ToFlores(c === "no" ? "nb" : c);
}

/**
 * The spoken language of (the first 30 s of) a clip, as the model's code, or null when the model
 * cannot tell. Without a language the library decodes everything as English, so the language is
 * found the way the model itself is trained to: one decoder step after the start token, and the
 * most likely of the language tokens.
 */
export async function detectSpokenLanguage(
  pipe: AsrPipeline,
  lib: Pick<SpeechLibrary, "Tensor">,
  samples: Float32Array,
): Promise<string | null> {
  const model = pipe.model;
  const config = model?.generation_config;
  const langToId = config?.lang_to_id;
  const start = config?.decoder_start_token_id;
  if (
    !model ||
    !pipe.processor ||
    !langToId ||
    start === undefined ||
    config?.is_multilingual === false
  ) {
    return null;
  }
  const { input_features } = await pipe.processor(samples.subarray(0, 30 * SPEECH_RATE));
  const out = await model({
    input_features,
    decoder_input_ids: new lib.Tensor("int64", BigInt64Array.of(BigInt(start)), [1, 1]),
  });
  const logits = out.logits;
  if (!logits) return null;
  const vocab = logits.dims[logits.dims.length - 1] ?? 0;
  const base = logits.data.length - vocab; // the last position's row
  let best: string | null = null;
  let bestScore = -Infinity;
  for (const [token, id] of Object.entries(langToId)) {
    const score = logits.data[base + id];
    if (score !== undefined && score > bestScore) {
      bestScore = score;
      best = token;
    }
  }
  const m = best ? /^<\|(.+)\|>$/.exec(best) : null;
  return m?.[1] ?? null;
}
