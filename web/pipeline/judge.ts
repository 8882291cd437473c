// The judge: a sentence-embedding model that scores how close a translation stays to its source.
// It is optional; without one every judge step is skipped.

import { isAbortError } from "./abort";
import { POLITENESS_WORDS, wordTokens } from "./cleanup";

/** Embeds texts; resolves to one vector per text, in order. */
export interface JudgeEmbedder {
  embed(texts: string[], signal?: AbortSignal): Promise<ArrayLike<number>[]>;
}

let judge: JudgeEmbedder | null = null;

/** Installs the page's judge, replacing any earlier one. */
export function setJudgeEmbedder(embedder: JudgeEmbedder): void {
  judge = embedder;
}

/** The installed judge, or null before the first `setJudgeEmbedder`. */
export function getJudgeEmbedder(): JudgeEmbedder | null {
  return judge;
}

/** Cosine similarity; the 1e-9 keeps a zero vector from dividing by zero. */
export function cosine(a: ArrayLike<number>, b: ArrayLike<number>): number {
  let dot = 0;
  let na = 0;
  let nb = 0;
  for (let i = 0; i < a.length; i++) {
    const x = a[i]!;
    const y = b[i]!;
    dot += x * y;
    na += x * x;
    nb += y * y;
  }
  return dot / (Math.sqrt(na) * Math.sqrt(nb) + 1e-9);
}

// Head up to the last comma (Latin, Arabic or ideographic), a tail without commas, final marks.
const COMMA_SPLIT = /^(.*[^,،、])[,،、]\s*([^,،、]+?)([.!?…؟。！？]*)\s*$/u;
// A source that is itself a list or a compound: its translation's last clause is no addition.
const LIST_SOURCE =
  /[,;:،؛、]|\b(and|or|but|y|o|et|ou|und|oder|e)\b|[؀-ۿ]\s+(و|یا)\s+|、|そして|और/iu;
// Head up to the last conjunction, the tail after it, final marks.
const CONJUNCTION_SPLIT =
  /^(.+[^\s])\s+(?:و|and|y|et|und|e|且|そして)\s+([^,،、]+?)([.!?…؟。！？]*)\s*$/u;
const LEADING_SEPARATORS = /^[\s,\u060C\u061B]+/u;
const TOKEN = /[\p{L}\p{N}]+/gu;

/** The shorter text must score at least this much closer to the source. */
export const TAIL_TRIM_MARGIN = 0.01;

function tokenCount(text: string): number {
  return text.match(TOKEN)?.length ?? 0;
}

// The page's abort errors are named "AbortError" (DOMException or Error alike).
function isAbort(error: unknown, signal?: AbortSignal): boolean {
  return signal?.aborted === true || isAbortError(error);
}

/**
 * Drops a trailing clause the engine added: when the translation's last comma or conjunction
 * clause can go and the judge finds the shorter text closer to the source, returns the shorter
 * text. Without a judge, for a list-like source, for short heads or long tails, and on any judge
 * error the translation comes back unchanged; an abort is rethrown.
 */
export async function judgeTailTrim(
  source: string,
  translation: string,
  signal?: AbortSignal,
): Promise<string> {
  const embedder = judge;
  if (!embedder) return translation;
  let work = translation;
  let prefix = "";
  let split = COMMA_SPLIT.exec(work);
  if (split && POLITENESS_WORDS.includes(wordTokens(split[1]!).join(" "))) {
    // "Please, …": keep the politeness word and look for a clause in what follows it.
    prefix = `${split[1]!.trimEnd()}, `;
    work = work.slice(split[1]!.length).replace(LEADING_SEPARATORS, "");
    split = COMMA_SPLIT.exec(work);
  }
  if (!split) {
    if (LIST_SOURCE.test(source)) return translation;
    split = CONJUNCTION_SPLIT.exec(work);
    if (!split) return translation;
  }
  const head = split[1]!.trim();
  const tail = split[2]!.trim();
  const headTokens = tokenCount(head);
  const tailTokens = tokenCount(tail);
  if (headTokens < 3 || tailTokens < 2 || tailTokens > Math.ceil(1.5 * headTokens)) {
    return translation;
  }
  const shortened = prefix + head + (split[3] || ".");
  try {
    const [s, t, u] = await embedder.embed([source, translation, shortened], signal);
    const kept = cosine(s!, t!);
    const short = cosine(s!, u!);
    if (!Number.isFinite(kept) || !Number.isFinite(short)) return translation;
    return short - kept >= TAIL_TRIM_MARGIN ? shortened : translation;
  } catch (error) {
    if (isAbort(error, signal)) throw error;
    return translation;
  }
}
