// Glossary store: the user's fixed translations of terms, shared by every window.

import type { GlossaryEntry } from "../pipeline/index";
import { announcing, type StoreChange } from "./changes";
import { IDB_REQUEST_FAILED, IdbConnection, ensureStore, type TransactionBody } from "./idb";

type GlossaryRecord = GlossaryEntry & { k: string };

const GLOSSARY_STORE = "glossary";

// One connection per page; a failed open is forgotten so the next call tries again.
const connection = new IdbConnection({
  name: "pelundra-glossary-v1",
  version: 1,
  upgrade(db, tx) {
    ensureStore(db, tx, GLOSSARY_STORE, { keyPath: "k" });
  },
});

// A record beside the entries that every write replaces, in the same transaction, with a value
// of its own. Its key is a number, which sorts before every entry's key (a string) and which no
// entry can have, so the entries are read as the keys from "" on.
const REVISION_KEY = 0;
const ENTRY_KEYS = () => IDBKeyRange.lowerBound("");

interface RevisionRecord {
  k: typeof REVISION_KEY;
  revision: string;
}

function newRevision(): string {
  return `${Date.now().toString(36)}-${Math.random().toString(36).slice(2)}`;
}

/** What a write does to the records, in key order, for the copy this page keeps of them. */
type RecordsChange = (records: readonly GlossaryRecord[]) => GlossaryRecord[];

/**
 * A write to the glossary that tells the page's listeners once it has committed. When the page's
 * copy of the records is that of the revision the write replaced, the write's `change` is made to
 * the copy too, so that the next run reads no entries: reading tens of thousands of them takes
 * far longer than indexing and matching them.
 */
function writeGlossary(
  body: TransactionBody<void>,
  change: RecordsChange,
  notice?: () => Partial<StoreChange>,
): Promise<void> {
  return announcing(
    "glossary",
    connection.run(GLOSSARY_STORE, "readwrite", (store, tx) => {
      const read = body(store, tx);
      const replaced = store.get(REVISION_KEY) as IDBRequest<RevisionRecord | undefined>;
      const revision: RevisionRecord = { k: REVISION_KEY, revision: newRevision() };
      store.put(revision);
      // Called as the transaction completes: writes complete in the order they commit.
      return () => {
        const known = lastRead;
        const was = replaced.result?.revision;
        if (known === null || was === undefined || known.revision !== was) return read();
        try {
          lastRead = { revision: revision.revision, records: change(known.records) };
        } catch {
          lastRead = null;
        }
        return read();
      };
    }),
    notice,
  );
}

const byKey = (a: GlossaryRecord, b: GlossaryRecord) => (a.k < b.k ? -1 : a.k > b.k ? 1 : 0);

/**
 * `records` (in key order) with `puts` written over them and then the keys of `deletes` gone, as
 * the store does them: a key both written and deleted ends deleted.
 */
function changedRecords(
  records: readonly GlossaryRecord[],
  puts: readonly GlossaryRecord[],
  deletes: readonly string[] = [],
): GlossaryRecord[] {
  const changes = new Map<string, GlossaryRecord | null>();
  for (const r of puts) changes.set(r.k, { ...r });
  for (const k of deletes) changes.set(k, null);
  const kept: GlossaryRecord[] = [];
  for (const r of records) {
    const next = changes.get(r.k);
    if (next === undefined) {
      kept.push(r);
      continue;
    }
    if (next !== null) kept.push(next);
    changes.delete(r.k);
  }
  const added = [...changes.values()].filter((r) => r !== null).sort(byKey);
  if (added.length === 0) return kept;
  const merged: GlossaryRecord[] = [];
  let i = 0;
  for (const r of added) {
    while (i < kept.length && kept[i]!.k < r.k) merged.push(kept[i++]!);
    merged.push(r);
  }
  while (i < kept.length) merged.push(kept[i++]!);
  return merged;
}

/**
 * Key of an entry: [project "|"] (pair or "*") "|" term. An empty project counts as none; an
 * empty pair stays empty.
 */
export function glossaryKey(term: string, pair?: string, project?: string): string {
  const pairPart = pair ?? "*";
  return project ? `${project}|${pairPart}|${term}` : `${pairPart}|${term}`;
}

/** Splits a glossary key; everything after the structural separators is the term. */
export function parseGlossaryKey(key: string): { term: string; pair?: string; project?: string } {
  const bar = key.indexOf("|");
  if (bar < 0) return { term: key };
  const first = key.slice(0, bar);
  const rest = key.slice(bar + 1);
  if (first === "*" || first.includes(">")) {
    return first === "*" ? { term: rest } : { term: rest, pair: first };
  }
  const next = rest.indexOf("|");
  if (next < 0) return { term: rest, project: first };
  const pair = rest.slice(0, next);
  const term = rest.slice(next + 1);
  return pair === "*" ? { term, project: first } : { term, pair, project: first };
}

function withoutKey(record: GlossaryRecord): GlossaryEntry {
  const { k: _k, ...entry } = record;
  return entry;
}

function readAll(failText: string): Promise<GlossaryRecord[]> {
  return connection.run(
    GLOSSARY_STORE,
    "readonly",
    (store) => {
      const req = store.getAll(ENTRY_KEYS()) as IDBRequest<GlossaryRecord[]>;
      return () => req.result;
    },
    failText,
  );
}

// Every record, as last read or as this page's own writes left it, and the revision the store
// had then. Any page's write gives the store a new revision, so a run reads one small record and,
// while it is the same, no entries: reading thousands of them costs a large glossary more than
// matching them does.
let lastRead: { revision: string; records: readonly GlossaryRecord[] } | null = null;

/** Every record, in key order: those known lately while the store still holds them. */
async function currentRecords(): Promise<readonly GlossaryRecord[]> {
  const known = lastRead;
  const read = await connection.run(
    GLOSSARY_STORE,
    "readonly",
    (store) => {
      let all: IDBRequest<GlossaryRecord[]> | null = null;
      const rev = store.get(REVISION_KEY) as IDBRequest<RevisionRecord | undefined>;
      rev.onsuccess = () => {
        if (known === null || rev.result?.revision !== known.revision) {
          all = store.getAll(ENTRY_KEYS()) as IDBRequest<GlossaryRecord[]>;
        }
      };
      return () => ({ revision: rev.result?.revision, records: all?.result });
    },
    "IndexedDB read failed",
  );
  if (!read.records) return known!.records;
  // A store no write of this kind has touched yet has no revision to know it by.
  if (read.revision !== undefined) lastRead = { revision: read.revision, records: read.records };
  return read.records;
}

/**
 * The entries a run from `source` to `target` uses: entries without a project or of the given
 * project, and without a pair or of this pair (with source "auto", of any pair into `target`).
 * Those of the pair come first, then those for every pair, each in key order: where both hold a
 * term, the pair's own is the one a run finds first and uses. Never rejects: any failure gives
 * an empty list.
 */
export async function glossaryForRun(
  source: string,
  target: string,
  project?: string,
): Promise<GlossaryEntry[]> {
  try {
    const records = await currentRecords();
    const exact = `${source}>${target}`;
    const intoTarget = `>${target}`;
    const ofPair: GlossaryEntry[] = [];
    const everyPair: GlossaryEntry[] = [];
    for (const r of records) {
      if (r.project && r.project !== project) continue;
      // Copies: what a run does to its list stays out of the next run's.
      if (r.pair == null) everyPair.push(withoutKey(r));
      else if (r.pair === exact || (source === "auto" && r.pair.endsWith(intoTarget))) {
        ofPair.push(withoutKey(r));
      }
    }
    return ofPair.concat(everyPair);
  } catch {
    return [];
  }
}

/** Every entry, in key order. Rejects with the open's or the request's error. */
export async function listGlossary(): Promise<GlossaryEntry[]> {
  return (await readAll(IDB_REQUEST_FAILED)).map(withoutKey);
}

/**
 * Writes the entry under its key, replacing any entry with that key; `updatedAt` defaults to now.
 * Resolves once the write is committed; rejects when it fails.
 */
export function putGlossaryEntry(
  entry: Omit<GlossaryEntry, "updatedAt"> & { updatedAt?: number },
): Promise<void> {
  const record: GlossaryRecord = {
    ...entry,
    updatedAt: entry.updatedAt ?? Date.now(),
    k: glossaryKey(entry.term, entry.pair, entry.project),
  };
  return writeGlossary(
    (store) => {
      store.put(record);
      return () => undefined;
    },
    (records) => changedRecords(records, [record]),
  );
}

/** How often a many-entry write reports how far it got. */
const PROGRESS_EVERY = 100;

/**
 * Writes many entries in one transaction, as `putGlossaryEntry` writes one: all of them are
 * stored or, when any write fails, none. `onProgress` hears how many the database has taken,
 * now and then while they go in; the promise settles once the transaction has.
 */
export function putGlossaryEntries(
  entries: readonly (Omit<GlossaryEntry, "updatedAt"> & { updatedAt?: number })[],
  onProgress?: (stored: number, total: number) => void,
): Promise<void> {
  const now = Date.now();
  const records: GlossaryRecord[] = entries.map((entry) => ({
    ...entry,
    updatedAt: entry.updatedAt ?? now,
    k: glossaryKey(entry.term, entry.pair, entry.project),
  }));
  return writeGlossary(
    (store) => {
      const total = records.length;
      records.forEach((record, i) => {
        const req = store.put(record);
        const stored = i + 1;
        if (onProgress && (stored % PROGRESS_EVERY === 0 || stored === total)) {
          req.onsuccess = () => {
            // A throwing success handler would abort the whole transaction.
            try {
              onProgress(stored, total);
            } catch {
              // The listener's fault is its own; the write goes on.
            }
          };
        }
      });
      return () => undefined;
    },
    (known) => changedRecords(known, records),
  );
}

/** Deletes the entry with this key; nothing happens when there is none. */
export function deleteGlossaryEntry(term: string, pair?: string, project?: string): Promise<void> {
  const key = glossaryKey(term, pair, project);
  return writeGlossary(
    (store) => {
      store.delete(key);
      return () => undefined;
    },
    (records) => changedRecords(records, [], [key]),
    () => ({ removed: [key] }),
  );
}

/**
 * Writes whole entries as they are and deletes others by key, all in one transaction: every
 * change is made or, when any fails, none. Rejects when the write fails.
 */
export function applyGlossaryChanges(
  put: readonly GlossaryEntry[],
  removeKeys: readonly string[],
): Promise<void> {
  const records: GlossaryRecord[] = put.map((entry) => ({
    ...entry,
    updatedAt: entry.updatedAt ?? Date.now(),
    k: glossaryKey(entry.term, entry.pair, entry.project),
  }));
  return writeGlossary(
    (store) => {
      for (const record of records) store.put(record);
      for (const key of removeKeys) store.delete(key);
      return () => undefined;
    },
    (known) => changedRecords(known, records, removeKeys),
    () => ({ removed: removeKeys }),
  );
}

/** Deletes every entry. */
export function clearGlossary(): Promise<void> {
  let keys: IDBRequest<IDBValidKey[]> | null = null;
  return writeGlossary(
    (store) => {
      keys = store.getAllKeys(ENTRY_KEYS());
      store.clear();
      return () => undefined;
    },
    () => [],
    () => ({ removed: (keys?.result ?? []) as string[] }),
  );
}
