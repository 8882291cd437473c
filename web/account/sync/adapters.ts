// How the sync reads and writes the local stores, one adapter per dataset.
import {
  HISTORY_SYNC_LIMIT,
  applyGlossaryChanges,
  applyHistoryChanges,
  deleteGlossaryEntry,
  deleteHistoryEntry,
  glossaryKey,
  historyIds,
  listGlossary,
  listHistoryStrict,
  parseGlossaryKey,
  putGlossaryEntry,
  putHistoryEntry,
  type GlossaryEntry,
  type HistoryEntry,
} from "../../stores/index";
import type { SyncRecord } from "./merge";

export interface SyncAdapter {
  name: string;
  /** Every record of the store; rejects when the store cannot be read. */
  read(): Promise<Record<string, SyncRecord>>;
  upsert(key: string, value: unknown): Promise<void>;
  removeKey(key: string): Promise<void>;
  /**
   * Writes many records and removes others in one transaction: all of it is stored or, when
   * the store fails, none. A removal of a missing key does nothing.
   */
  apply(put: readonly (readonly [string, unknown])[], remove: readonly string[]): Promise<void>;
  /** Every key the store holds, when `read` may leave some out (it reads up to a limit). */
  heldKeys?(): Promise<Iterable<string>>;
}

export const historySyncAdapter: SyncAdapter = {
  name: "history",
  // The strict list: a failed read taken as an empty history would tombstone every entry.
  async read() {
    const out: Record<string, SyncRecord> = {};
    for (const e of await listHistoryStrict(HISTORY_SYNC_LIMIT)) {
      out[e.id] = { u: e.updatedAt ?? e.ts, v: { tier: "best", provenance: "device", ...e } };
    }
    return out;
  },
  upsert: (_key, value) => putHistoryEntry(value as HistoryEntry),
  removeKey: (key) => deleteHistoryEntry(key).catch(() => undefined),
  apply: (put, remove) =>
    applyHistoryChanges(
      put.map(([, v]) => v as HistoryEntry),
      remove,
    ),
  // The entries past the read's limit are still here: not deleted.
  heldKeys: historyIds,
};

export const glossarySyncAdapter: SyncAdapter = {
  name: "glossary",
  async read() {
    const out: Record<string, SyncRecord> = {};
    for (const e of await listGlossary()) {
      out[glossaryKey(e.term, e.pair, e.project)] = { u: e.updatedAt ?? 0, v: e };
    }
    return out;
  },
  upsert: (_key, value) => putGlossaryEntry(value as GlossaryEntry),
  removeKey: (key) => {
    const { term, pair, project } = parseGlossaryKey(key);
    return deleteGlossaryEntry(term, pair, project);
  },
  apply: (put, remove) =>
    applyGlossaryChanges(
      put.map(([, v]) => v as GlossaryEntry),
      remove,
    ),
};
