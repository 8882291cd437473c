// History store: every finished translation of the Translate tab, kept on this device. The sync
// reads and writes it too, so entries may come from other devices in any shape.

import { announcing, type StoreChange } from "./changes";
import { IdbConnection, ensureStore, type TransactionBody } from "./idb";

/** One past translation. */
export interface HistoryEntry {
  id: string;
  /** Creation time, milliseconds since the epoch. */
  ts: number;
  pinned: boolean;
  /** FLORES code of the source; the detected one for automatic detection, else "auto". */
  source: string;
  target: string;
  sourceText: string;
  resultText: string;
  /** Set whenever the entry is pinned or unpinned. */
  updatedAt?: number;
  /** Present on entries that arrived through sync. */
  tier?: string;
  provenance?: string;
}

/** What the Translate tab hands over after a run. */
export interface NewHistoryEntry {
  source: string;
  target: string;
  sourceText: string;
  resultText: string;
}

/** Unpinned entries that survive pruning; pinned ones are never pruned. */
export const HISTORY_KEEP_UNPINNED = 500;
/** Entries listed by default. */
export const HISTORY_LIST_LIMIT = 200;
/** Entries the sync reads at most. */
export const HISTORY_SYNC_LIMIT = 10000;

const HISTORY_STORE = "history";

// One connection per page; a failed open is forgotten so the next call tries again.
const connection = new IdbConnection({
  name: "pelundra-history-v1",
  version: 1,
  missingText: "no IndexedDB",
  upgrade(db, tx) {
    const store = ensureStore(db, tx, HISTORY_STORE, { keyPath: "id" });
    if (!store.indexNames.contains("ts")) store.createIndex("ts", "ts");
  },
});

/**
 * A write to the history that tells the page's listeners once it has committed, with the ids
 * it removed and those it dropped (`change`, read after the commit).
 */
function writeHistory(
  body: TransactionBody<void>,
  change?: () => Partial<StoreChange>,
): Promise<void> {
  return announcing("history", connection.run(HISTORY_STORE, "readwrite", body), change);
}

/**
 * A new entry id: "h", the time in base 36, then up to 6 base-36 characters of a random fraction
 * (fewer when the fraction's base-36 text is short).
 */
export function newHistoryId(now: number = Date.now(), random: number = Math.random()): string {
  return `h${now.toString(36)}${random.toString(36).slice(2, 8)}`;
}

// Entries from other devices may lack fields; such values sort as 0 and as unpinned.
const tsOf = (e: Partial<HistoryEntry>): number => Number(e.ts) || 0;
const isPinned = (e: Partial<HistoryEntry>): boolean => e.pinned === true;

/** Pinned first, then newest first. */
function byListOrder(a: HistoryEntry, b: HistoryEntry): number {
  return Number(isPinned(b)) - Number(isPinned(a)) || tsOf(b) - tsOf(a);
}

function readAll(): Promise<HistoryEntry[]> {
  return connection.run(HISTORY_STORE, "readonly", (store) => {
    const req = store.getAll() as IDBRequest<HistoryEntry[]>;
    return () => req.result;
  });
}

/**
 * The entries, pinned first and then newest first, cut to `limit`. Rejects when the database
 * cannot be opened or read: a caller that must not mistake a failed read for an empty history
 * (the sync) uses this one.
 */
export async function listHistoryStrict(
  limit: number = HISTORY_LIST_LIMIT,
): Promise<HistoryEntry[]> {
  const entries = await readAll();
  return entries.sort(byListOrder).slice(0, Math.max(0, limit));
}

/** As `listHistoryStrict`, but any failure gives an empty list. */
export async function listHistory(limit: number = HISTORY_LIST_LIMIT): Promise<HistoryEntry[]> {
  try {
    return await listHistoryStrict(limit);
  } catch {
    return [];
  }
}

/**
 * Stores a finished translation and then prunes the history in the background. Resolves with
 * the new id, or null when either text is blank or the write fails; never rejects.
 */
export async function addHistoryEntry(entry: NewHistoryEntry): Promise<string | null> {
  const { source, target, sourceText, resultText } = entry;
  if (typeof sourceText !== "string" || typeof resultText !== "string") return null;
  if (sourceText.trim() === "" || resultText.trim() === "") return null;
  const now = Date.now();
  const record: HistoryEntry = {
    id: newHistoryId(now),
    ts: now,
    pinned: false,
    source,
    target,
    sourceText,
    resultText,
  };
  try {
    await putHistoryEntry(record);
  } catch {
    return null;
  }
  pruneHistory().catch(() => undefined);
  return record.id;
}

/** Stores a whole entry as it is, replacing one with the same id. Rejects when the write fails. */
export function putHistoryEntry(entry: HistoryEntry): Promise<void> {
  return writeHistory((store) => {
    store.put(entry);
    return () => undefined;
  });
}

/** Removes one entry; a missing id does nothing. Rejects when the write fails. */
export function deleteHistoryEntry(id: string): Promise<void> {
  return writeHistory(
    (store) => {
      store.delete(id);
      return () => undefined;
    },
    () => ({ removed: [id] }),
  );
}

/**
 * Stores whole entries and removes others, all in one transaction: every change is made or,
 * when any fails, none. Rejects when the write fails.
 */
export function applyHistoryChanges(
  put: readonly HistoryEntry[],
  remove: readonly string[],
): Promise<void> {
  return writeHistory(
    (store) => {
      for (const entry of put) store.put(entry);
      for (const id of remove) store.delete(id);
      return () => undefined;
    },
    () => ({ removed: remove }),
  );
}

/** The id of every entry, however many. Rejects when the store cannot be read. */
export function historyIds(): Promise<string[]> {
  return connection.run(HISTORY_STORE, "readonly", (store) => {
    const req = store.getAllKeys() as IDBRequest<string[]>;
    return () => req.result;
  });
}

/**
 * Pins or unpins an entry and stamps `updatedAt`, read and written in one transaction; a missing
 * id does nothing. Rejects when the database fails.
 */
export function setHistoryPinned(id: string, pinned: boolean): Promise<void> {
  return writeHistory((store) => {
    const req = store.get(id) as IDBRequest<HistoryEntry | undefined>;
    req.onsuccess = () => {
      const found = req.result;
      if (found) store.put({ ...found, pinned, updatedAt: Date.now() });
    };
    return () => undefined;
  });
}

/** Deletes every entry that is not pinned, in one transaction. */
export function clearUnpinnedHistory(): Promise<void> {
  const removed: string[] = [];
  return writeHistory(
    (store) => {
      const req = store.openCursor();
      req.onsuccess = () => {
        const cursor = req.result;
        if (!cursor) return;
        const entry = cursor.value as HistoryEntry;
        if (!isPinned(entry)) {
          cursor.delete();
          removed.push(entry.id);
        }
        cursor.continue();
      };
      return () => undefined;
    },
    () => ({ removed }),
  );
}

/**
 * Keeps the `HISTORY_KEEP_UNPINNED` newest unpinned entries and every pinned one. The entries
 * it lets go are announced as dropped, not removed: nobody deleted them.
 */
export function pruneHistory(): Promise<void> {
  const dropped: string[] = [];
  return writeHistory(
    (store) => {
      const req = store.getAll() as IDBRequest<HistoryEntry[]>;
      req.onsuccess = () => {
        const unpinned = req.result.filter((e) => !isPinned(e)).sort((a, b) => tsOf(b) - tsOf(a));
        for (const e of unpinned.slice(HISTORY_KEEP_UNPINNED)) {
          store.delete(e.id);
          dropped.push(e.id);
        }
      };
      return () => undefined;
    },
    () => ({ dropped }),
  );
}
