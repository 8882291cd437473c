// What this device remembers between syncs about each dataset's records, in local storage: the
// keys the last sync left here (the seen list), and for records that have gone since, when and
// how they went. A record a person removed was deleted at that time; one the store let go of by
// itself (history pruning) was not deleted at all, and must not be deleted elsewhere.
import { onStoreChange, type ChangedStore, type StoreChange } from "../../stores/index";
import { TOMBSTONE_TTL_MS } from "./merge";

export const SEEN_KEY_PREFIX = "pelundra.sync.seen.";
export const GONE_KEY_PREFIX = "pelundra.sync.gone.";

type KeyValueStorage = Pick<Storage, "getItem" | "setItem" | "removeItem">;

/** How one record left this device: `at` ms; `dropped` when nobody deleted it. */
export interface Gone {
  at: number;
  dropped?: true;
}

const isObject = (x: unknown): x is Record<string, unknown> =>
  typeof x === "object" && x !== null && !Array.isArray(x);

/** The record keys the last sync of `dataset` left on this device; unreadable counts as none. */
export function seenKeys(storage: KeyValueStorage, dataset: string): string[] {
  try {
    const parsed: unknown = JSON.parse(storage.getItem(SEEN_KEY_PREFIX + dataset) ?? "[]");
    return Array.isArray(parsed) ? parsed.filter((k): k is string => typeof k === "string") : [];
  } catch {
    return [];
  }
}

export function saveSeenKeys(storage: KeyValueStorage, dataset: string, keys: string[]): void {
  storage.setItem(SEEN_KEY_PREFIX + dataset, JSON.stringify(keys));
}

/**
 * The records that left since they were noted, by key, as of `now`: a note older than a
 * tombstone lives has expired and is left out. Unreadable counts as none.
 */
export function goneKeys(
  storage: KeyValueStorage,
  dataset: string,
  now: number,
): Record<string, Gone> {
  const out: Record<string, Gone> = {};
  try {
    const parsed: unknown = JSON.parse(storage.getItem(GONE_KEY_PREFIX + dataset) ?? "{}");
    if (!isObject(parsed)) return out;
    for (const [key, g] of Object.entries(parsed)) {
      if (!isObject(g) || typeof g.at !== "number" || !Number.isFinite(g.at)) continue;
      if (now - g.at > TOMBSTONE_TTL_MS) continue;
      out[key] = g.dropped === true ? { at: g.at, dropped: true } : { at: g.at };
    }
  } catch {
    // Unreadable: nothing is known, and the sync stamps what it finds missing itself.
  }
  return out;
}

function saveGone(storage: KeyValueStorage, dataset: string, gone: Record<string, Gone>): void {
  if (Object.keys(gone).length === 0) storage.removeItem(GONE_KEY_PREFIX + dataset);
  else storage.setItem(GONE_KEY_PREFIX + dataset, JSON.stringify(gone));
}

/** Notes how records left at `at`; the latest note of a key wins. */
export function noteGone(
  storage: KeyValueStorage,
  dataset: string,
  keys: readonly string[],
  at: number,
  dropped: boolean,
): void {
  if (keys.length === 0) return;
  const gone = goneKeys(storage, dataset, at);
  for (const key of keys) gone[key] = dropped ? { at, dropped: true } : { at };
  saveGone(storage, dataset, gone);
}

/**
 * Forgets the notes made at or before `upTo` (when a sync read the store): that sync has
 * carried them, or their record was back by then. Later ones wait for the next sync.
 */
export function settleGone(
  storage: KeyValueStorage,
  dataset: string,
  upTo: number,
  now: number,
): void {
  const gone = goneKeys(storage, dataset, now);
  for (const [key, g] of Object.entries(gone)) if (g.at <= upTo) delete gone[key];
  saveGone(storage, dataset, gone);
}

/** Forgets the seen lists and the notes of every dataset. */
export function forgetLocalLog(storage: KeyValueStorage, datasets: readonly string[]): void {
  for (const d of datasets) {
    storage.removeItem(SEEN_KEY_PREFIX + d);
    storage.removeItem(GONE_KEY_PREFIX + d);
  }
}

export interface LocalLogDeps {
  storage: KeyValueStorage;
  now: () => number;
  onChange: (listener: (store: ChangedStore, change: StoreChange) => void) => () => void;
}

/**
 * Notes, as they happen, the records that leave a dataset this device syncs (one with a seen
 * list): when a person removed them, and which the store dropped by itself. Returns the undo.
 */
export function installLocalLog(
  deps: LocalLogDeps = { storage: localStorage, now: Date.now, onChange: onStoreChange },
): () => void {
  return deps.onChange((store, change) => {
    if (deps.storage.getItem(SEEN_KEY_PREFIX + store) === null) return;
    const at = deps.now();
    noteGone(deps.storage, store, change.removed, at, false);
    noteGone(deps.storage, store, change.dropped, at, true);
  });
}
