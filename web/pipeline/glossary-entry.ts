// A glossary entry: a term the pipeline masks and replaces with its fixed translation. The
// entries are kept by the glossary store and synced between devices.

export interface GlossaryEntry {
  term: string;
  translation: string;
  /** Source FLORES code + ">" + target FLORES code; absent when the entry applies to every pair. */
  pair?: string;
  caseSensitive?: boolean;
  /** Set only on entries received from another device. */
  project?: string;
  /** Milliseconds since the epoch. */
  updatedAt: number;
}
