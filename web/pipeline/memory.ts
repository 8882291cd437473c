// Translation memory: sentences the user corrected, served instead of the engine.

import { IdbConnection, ensureStore } from "./idb";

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
  put(key: string, value: string): Promise<void>;
  remember(source: string, target: string, sentence: string, translation: string): Promise<void>;
}

/** A stored memory record; only `key` and `value` are needed for reading. */
export interface TmRecord {
  key: string;
  value: string;
  source?: string;
  target?: string;
  sentence?: string;
  pair?: string;
  at: number;
}

/** A memory that lives only as long as the page. */
export class InMemoryTm implements TmStore {
  private readonly map = new Map<string, string>();

  get(key: string): Promise<string | null> {
    return Promise.resolve(this.map.get(key) ?? null);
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

const TM_STORE = "tm";

const TM_DATABASE = {
  name: "pelundra-tm-v1",
  version: 1,
  upgrade(db: IDBDatabase, tx: IDBTransaction) {
    const store = ensureStore(db, tx, TM_STORE, { keyPath: "key" });
    if (!store.indexNames.contains("pair")) store.createIndex("pair", "pair");
  },
};

/**
 * The persistent memory over IndexedDB. Each operation is its own transaction and rejects with
 * the failing request's or the open's error. A failed open is not kept: the next operation (the
 * next run) opens again, so one transient failure does not break every later translation.
 */
export class IdbTmStore implements TmStore {
  private readonly connection = new IdbConnection(TM_DATABASE);
  private readonly now: () => number;

  constructor(options: { now?: () => number } = {}) {
    this.now = options.now ?? Date.now;
  }

  get(key: string): Promise<string | null> {
    return this.connection.run(TM_STORE, "readonly", (store) => {
      const req = store.get(key) as IDBRequest<TmRecord | undefined>;
      return () => req.result?.value ?? null;
    });
  }

  /** Rewrites the record's `value` and `at` and keeps its other fields, in one transaction. */
  put(key: string, value: string): Promise<void> {
    return this.connection.run(TM_STORE, "readwrite", (store) => {
      const read = store.get(key) as IDBRequest<TmRecord | undefined>;
      read.onsuccess = () => {
        store.put({ ...read.result, key, value, at: this.now() });
      };
      return () => undefined;
    });
  }

  remember(source: string, target: string, sentence: string, translation: string): Promise<void> {
    const trimmed = sentence.trim();
    const record: TmRecord = {
      key: tmKey(source, target, trimmed),
      value: translation.trim(),
      source,
      target,
      sentence: trimmed,
      pair: `${source}|${target}`,
      at: this.now(),
    };
    return this.connection.run(TM_STORE, "readwrite", (store) => {
      store.put(record);
      return () => undefined;
    });
  }
}

let pageMemory: IdbTmStore | null = null;

/** The page's one persistent memory, created on first use. */
export function getTranslationMemory(): IdbTmStore {
  pageMemory ??= new IdbTmStore();
  return pageMemory;
}
