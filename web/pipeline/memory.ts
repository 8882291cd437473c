// Translation memory as the pipeline reads it: sentences the user corrected, served instead of
// the engine. The persistent store lives with the other page stores; this file holds the key,
// the interface every store offers, and a memory that lasts as long as the page.

/**
 * Memory key of a sentence: source + "|" + target + "|" + djb2 hash + "|" + length, the hash and
 * length taken over UTF-16 code units, the hash wrapped to a signed 32-bit integer.
 */
export function tmKey(source: string, target: string, sentence: string): string {
  let hash = 5381;
  for (let i = 0; i < sentence.length; i++) {
    hash = ((hash << 5) + hash + sentence.charCodeAt(i)) | 0;
  }
  return `${source}|${target}|${hash}|${sentence.length}`;
}

/** What the pipeline's `tm` option must offer. */
export interface TmStore {
  /** The stored translation for `key`, or null. */
  get(key: string): Promise<string | null>;
  /** The stored translations for many keys at once, in order, null where there is none. */
  getMany?(keys: readonly string[]): Promise<(string | null)[]>;
  put(key: string, value: string): Promise<void>;
  remember(source: string, target: string, sentence: string, translation: string): Promise<void>;
}

/** A memory that lives only as long as the page. */
export class InMemoryTm implements TmStore {
  private readonly map = new Map<string, string>();

  get(key: string): Promise<string | null> {
    return Promise.resolve(this.map.get(key) ?? null);
  }

  getMany(keys: readonly string[]): Promise<(string | null)[]> {
    return Promise.resolve(keys.map((key) => this.map.get(key) ?? null));
  }

  put(key: string, value: string): Promise<void> {
    this.map.set(key, value);
    return Promise.resolve();
  }

  remember(source: string, target: string, sentence: string, translation: string): Promise<void> {
    this.map.set(tmKey(source, target, sentence.trim()), translation.trim());
    return Promise.resolve();
  }
}
