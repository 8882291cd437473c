// The persistent translation memory over IndexedDB, shared by every window of the app.

import { tmKey, type TmStore } from "../pipeline/index";
import { IdbConnection, ensureStore } from "./idb";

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

  /**
   * Reads all the keys in one read-only transaction (a run looks up every unit at once). A
   * memory with no more records than there are keys (the usual case: few corrections, a long
   * text) is read whole in one request instead of one request per key.
   */
  getMany(keys: readonly string[]): Promise<(string | null)[]> {
    if (keys.length === 0) return Promise.resolve([]);
    return this.connection.run(TM_STORE, "readonly", (store) => {
      let stored: Map<string, TmRecord> | null = null;
      let reqs: IDBRequest<TmRecord | undefined>[] = [];
      const count = store.count();
      count.onsuccess = () => {
        if (count.result <= keys.length) {
          const all = store.getAll() as IDBRequest<TmRecord[]>;
          all.onsuccess = () => {
            stored = new Map(all.result.map((record) => [record.key, record]));
          };
        } else {
          reqs = keys.map((key) => store.get(key) as IDBRequest<TmRecord | undefined>);
        }
      };
      return () => {
        const records = stored;
        return records === null
          ? reqs.map((req) => req.result?.value ?? null)
          : keys.map((key) => records.get(key)?.value ?? null);
      };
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
