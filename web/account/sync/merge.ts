// The plaintext of one synced dataset and the record-by-record merge of two copies: last writer
// wins by change time, deletions travel as tombstones that expire after 90 days.

/** One record: `u` its change time (ms), `v` its value. */
export interface SyncRecord {
  u: number;
  v: unknown;
}

export interface SyncDataset {
  format: 1;
  records: Record<string, SyncRecord>;
  /** Record key → deletion time (ms). */
  tombstones: Record<string, number>;
}

/** A tombstone older than this is dropped at the next merge. */
export const TOMBSTONE_TTL_MS = 90 * 24 * 60 * 60 * 1000;

export const emptyDataset = (): SyncDataset => ({ format: 1, records: {}, tombstones: {} });

/** A decrypted blob this client cannot read; pushing over it would erase a newer client's data. */
export class UnknownFormatError extends Error {
  override readonly name = "UnknownFormatError";
  constructor() {
    super("the synced copy has a format this version cannot read — update the app on this device");
  }
}

const isObject = (x: unknown): x is Record<string, unknown> =>
  typeof x === "object" && x !== null && !Array.isArray(x);

/**
 * Reads a decrypted dataset. Malformed tombstones count as none; anything else that is not a
 * format-1 dataset with a records object throws `UnknownFormatError` instead of reading as empty.
 */
export function readDataset(text: string): SyncDataset {
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    throw new UnknownFormatError();
  }
  if (!isObject(parsed) || parsed.format !== 1 || !isObject(parsed.records)) {
    throw new UnknownFormatError();
  }
  const records: Record<string, SyncRecord> = {};
  for (const [k, r] of Object.entries(parsed.records)) {
    if (isObject(r)) records[k] = { u: Number(r.u) || 0, v: r.v };
  }
  const tombstones: Record<string, number> = {};
  if (isObject(parsed.tombstones)) {
    for (const [k, t] of Object.entries(parsed.tombstones)) {
      if (typeof t === "number" && Number.isFinite(t)) tombstones[k] = t;
    }
  }
  return { format: 1, records, tombstones };
}

/** Merges two copies at time `now`; see the rules at each step. */
export function mergeDatasets(local: SyncDataset, remote: SyncDataset, now: number): SyncDataset {
  const out = emptyDataset();
  const keys = new Set([
    ...Object.keys(local.records),
    ...Object.keys(local.tombstones),
    ...Object.keys(remote.records),
    ...Object.keys(remote.tombstones),
  ]);
  for (const key of keys) {
    const l = Object.hasOwn(local.records, key) ? local.records[key] : undefined;
    const r = Object.hasOwn(remote.records, key) ? remote.records[key] : undefined;
    // The remote copy wins only when strictly newer.
    const record = l && r ? (r.u > l.u ? r : l) : (l ?? r);
    let dead = Math.max(local.tombstones[key] ?? 0, remote.tombstones[key] ?? 0);
    if (dead > 0 && now - dead > TOMBSTONE_TTL_MS) dead = 0;
    // A change at the same millisecond as the deletion survives it.
    if (record && record.u >= dead) out.records[key] = record;
    else if (dead > 0) out.tombstones[key] = dead;
  }
  return out;
}

/** Same records (change time and value text) and the same tombstones. */
export function datasetsEqual(a: SyncDataset, b: SyncDataset): boolean {
  const ar = Object.keys(a.records);
  const at = Object.keys(a.tombstones);
  if (ar.length !== Object.keys(b.records).length) return false;
  if (at.length !== Object.keys(b.tombstones).length) return false;
  for (const k of ar) {
    const x = a.records[k]!;
    const y = Object.hasOwn(b.records, k) ? b.records[k] : undefined;
    if (!y || x.u !== y.u || JSON.stringify(x.v) !== JSON.stringify(y.v)) return false;
  }
  return at.every((k) => Object.hasOwn(b.tombstones, k) && a.tombstones[k] === b.tombstones[k]);
}
