// Runs inside the application's main page: fills the history to the most entries the system
// reads at once, then times listing and searching it against a bare read of every record.
import {
  HISTORY_SYNC_LIMIT,
  listHistory,
  listHistoryStrict,
  type HistoryEntry,
} from "../../../web/stores/index";
import { HISTORY_VIEW_HTML, initHistoryView } from "../../../web/tabs/history/view";

export interface Timings {
  entries: number;
  readAllMs: number;
  listMs: number;
  listAllMs: number;
  openViewMs: number;
  searchMs: number;
}

const DATABASE = "pelundra-history-v1";
const WORDS = "river hill snow road school shop bus cat dog field town light".split(" ");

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

function entry(i: number, now: number): HistoryEntry {
  const word = (k: number) => WORDS[(i * 7 + k) % WORDS.length]!;
  return {
    id: `h${i.toString(36).padStart(6, "0")}`,
    ts: now - i * 60_000,
    pinned: i % 97 === 0,
    source: "eng_Latn",
    target: "deu_Latn",
    sourceText: `Entry ${i}: the ${word(0)} by the ${word(1)} and the ${word(2)} at dawn.`,
    resultText: `Eintrag ${i}: der ${word(3)} am ${word(4)} und der ${word(5)} im Morgengrauen.`,
  };
}

async function time(rounds: number, fn: () => Promise<unknown> | unknown): Promise<number> {
  const samples: number[] = [];
  for (let r = 0; r < rounds; r++) {
    const start = performance.now();
    await fn();
    samples.push(performance.now() - start);
  }
  return median(samples);
}

export async function measure(root: HTMLElement, rounds: number): Promise<Timings> {
  // The store creates the database and its index; the entries go in with one transaction.
  await listHistoryStrict();
  const db = await request(indexedDB.open(DATABASE, 1));
  const now = Date.now();
  await new Promise<void>((resolve, reject) => {
    const tx = db.transaction("history", "readwrite");
    const store = tx.objectStore("history");
    store.clear();
    for (let i = 0; i < HISTORY_SYNC_LIMIT; i++) store.put(entry(i, now));
    tx.oncomplete = () => resolve();
    tx.onerror = () => reject(tx.error);
  });

  const readAllMs = await time(rounds, () =>
    request(db.transaction("history", "readonly").objectStore("history").getAll()),
  );
  const listMs = await time(rounds, () => listHistory());
  const listAllMs = await time(rounds, () => listHistoryStrict(HISTORY_SYNC_LIMIT));

  // A fresh panel each round, so only one view listens to its search field.
  let panel = root.ownerDocument.createElement("div");
  const openViewMs = await time(rounds, async () => {
    panel = root.ownerDocument.createElement("div");
    root.replaceChildren(panel);
    HISTORY_VIEW_HTML(panel);
    await initHistoryView({ onRestore: () => undefined, root: panel }).loaded;
  });
  const search = panel.querySelector<HTMLInputElement>("#hist-search")!;
  let q = 0;
  const searchMs = await time(rounds, () => {
    search.value = WORDS[q++ % WORDS.length]!;
    search.dispatchEvent(new Event("input"));
  });
  db.close();
  return { entries: HISTORY_SYNC_LIMIT, readAllMs, listMs, listAllMs, openViewMs, searchMs };
}
