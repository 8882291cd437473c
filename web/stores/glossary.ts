// Glossary store: the user's fixed translations of terms, shared by every window.

import type { GlossaryEntry } from "../pipeline/index";
import { announcing } from "./changes";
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

/** A write to the glossary that tells the page's listeners once it has committed. */
function writeGlossary(body: TransactionBody<void>): Promise<void> {
  return announcing(
    "glossary",
    connection.run(GLOSSARY_STORE, "readwrite", (store, tx) => {
      const read = body(store, tx);
      const revision: RevisionRecord = { k: REVISION_KEY, revision: newRevision() };
      store.put(revision);
      return read;
    }),
  );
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

// Every entry, as last read, and the revision it was read at. Any page's write gives the store a
// new revision, so a run reads one small record and, while it is the same, no entries: reading
// thousands of them costs a large glossary more than matching them does.
let lastRead: { revision: string; entries: GlossaryEntry[] } | null = null;

/** Every entry, in key order: those read lately while the store still holds them. */
async function currentEntries(): Promise<readonly GlossaryEntry[]> {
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
  if (!read.records) return known!.entries;
  const entries = read.records.map(withoutKey);
  // A store no write of this kind has touched yet has no revision to know it by.
  if (read.revision !== undefined) lastRead = { revision: read.revision, entries };
  return entries;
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
    const entries = await currentEntries();
    const exact = `${source}>${target}`;
    const intoTarget = `>${target}`;
    const ofPair: GlossaryEntry[] = [];
    const everyPair: GlossaryEntry[] = [];
    for (const e of entries) {
      if (e.project && e.project !== project) continue;
      // Copies: what a run does to its list stays out of the next run's.
      if (e.pair == null) everyPair.push({ ...e });
      else if (e.pair === exact || (source === "auto" && e.pair.endsWith(intoTarget))) {
        ofPair.push({ ...e });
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
  return writeGlossary((store) => {
    store.put(record);
    return () => undefined;
  });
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
  return writeGlossary((store) => {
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
  });
}

/** Deletes the entry with this key; nothing happens when there is none. */
export function deleteGlossaryEntry(term: string, pair?: string, project?: string): Promise<void> {
  return writeGlossary((store) => {
    store.delete(glossaryKey(term, pair, project));
    return () => undefined;
  });
}

/** Deletes every entry. */
export function clearGlossary(): Promise<void> {
  return writeGlossary((store) => {
    store.clear();
    return () => undefined;
  });
}
