// The judge: a sentence-embedding model that scores how close a translation stays to its source.
// It is optional; without one every judge step is skipped.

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
