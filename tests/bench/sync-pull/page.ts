// Runs inside the application's main page: writes a first pull of many history records into the
// store the way the sync does (its merge applied through the history adapter), against one bare
// transaction that puts the same records, and answers both rates.
import { historySyncAdapter } from "../../../web/account/sync/adapters";
import { SyncEngine } from "../../../web/account/sync/engine";
import { emptyDataset, type SyncDataset } from "../../../web/account/sync/merge";
import { listHistoryStrict, type HistoryEntry } from "../../../web/stores/index";

export interface Rates {
  records: number;
  bareMs: number;
  appliedMs: number;
}

const DATABASE = "pelundra-history-v1";

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid]! : (sorted[mid - 1]! + sorted[mid]!) / 2;
}

function request<T>(req: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error);
  });
}

function transaction(db: IDBDatabase, fill: (store: IDBObjectStore) => void): Promise<void> {
  return new Promise((resolve, reject) => {
    const tx = db.transaction("history", "readwrite");
    fill(tx.objectStore("history"));
    tx.oncomplete = () => resolve();
    tx.onerror = () => reject(tx.error);
    tx.onabort = () => reject(tx.error);
  });
}

function entry(i: number, now: number): HistoryEntry {
  return {
    id: `hbench${i.toString(36).padStart(5, "0")}`,
    ts: now - i * 60_000,
    pinned: false,
    source: "deu_Latn",
    target: "eng_Latn",
    sourceText: `Satz Nummer ${i}: der Fluss am Hügel im Morgengrauen.`,
    resultText: `Sentence number ${i}: the river by the hill at dawn.`,
  };
}

export async function measure(records: number, rounds: number): Promise<Rates> {
  // The store creates the database; this connection clears it between rounds.
  await listHistoryStrict(1);
  const db = await request(indexedDB.open(DATABASE, 1));
  const now = Date.now();
  const entries = Array.from({ length: records }, (_, i) => entry(i, now));
  const merged: SyncDataset = emptyDataset();
  for (const e of entries) {
    merged.records[e.id] = { u: e.ts, v: { tier: "best", provenance: "device", ...e } };
  }
  const storage = new Map<string, string>();
  const engine = new SyncEngine({
    adapters: [historySyncAdapter],
    keys: {
      load: async () => null,
      store: async () => undefined,
      loadPrevious: async () => null,
      storePrevious: async () => undefined,
      clear: async () => undefined,
    },
    storage: {
      getItem: (k) => storage.get(k) ?? null,
      setItem: (k, v) => void storage.set(k, v),
      removeItem: (k) => void storage.delete(k),
    },
    fetchFn: () => Promise.reject(new Error("no site in this benchmark")),
    baseUrl: "",
  });

  const bare: number[] = [];
  const applied: number[] = [];
  for (let r = 0; r < rounds; r++) {
    await transaction(db, (s) => s.clear());
    let start = performance.now();
    await transaction(db, (s) => {
      for (const e of entries) s.put({ tier: "best", provenance: "device", ...e });
    });
    bare.push(performance.now() - start);

    await transaction(db, (s) => s.clear());
    start = performance.now();
    await engine.applyMerged("history", merged, emptyDataset());
    applied.push(performance.now() - start);
    const held = await request(db.transaction("history").objectStore("history").count());
    if (held !== records) throw new Error(`the pull left ${held} of ${records} records`);
  }
  await transaction(db, (s) => s.clear());
  db.close();
  return { records, bareMs: median(bare), appliedMs: median(applied) };
}
