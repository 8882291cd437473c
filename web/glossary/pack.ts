// A topic dictionary as it is kept on the device: one topic, one language pair.

export interface TopicPackEntry {
  /** The source-language label. */
  term: string;
  /** The target-language label. */
  translation: string;
  /** The label of the catalogue root the term came from. */
  sub?: string;
}

export interface TopicPack {
  format: 1;
  topic: string;
  /** "<source FLORES>><target FLORES>", as the user chose them. */
  pair: string;
  source: "wikidata";
  /** UTC date of the download, "YYYY-MM-DD". */
  snapshot: string;
  entries: TopicPackEntry[];
}

/** True for a stored value that can be used as a pack. */
export function isTopicPack(value: unknown): value is TopicPack {
  if (typeof value !== "object" || value === null) return false;
  const v = value as { format?: unknown; entries?: unknown };
  return v.format === 1 && Array.isArray(v.entries);
}

/** The store key of a topic's pack for a pair: "<topic>.<source>-<target>.json". */
export function topicPackKey(topic: string, source: string, target: string): string {
  return `${topic}.${source}-${target}.json`;
}

/** A UTC date as ten characters, "YYYY-MM-DD". */
export function utcDate(ms: number): string {
  return new Date(ms).toISOString().slice(0, 10);
}
