// Runs inside the application's main page. The import: the Glossary tab imports a 5,000-row CSV
// file, timed from the file's choice to the tab's report, against one bare transaction putting
// the same records. The matching: a long document translated through the stand-in engine with a
// 10,000-term glossary in the store against an empty one.
import { deviceEngine } from "../../../web/engine/device";
import { parseGlossaryCsv } from "../../../web/glossary/csv";
import { initGlossaryView, writeGlossaryView } from "../../../web/tabs/glossary/view";
import { InMemoryTm, translateText } from "../../../web/pipeline/index";
import {
  clearGlossary,
  glossaryForRun,
  glossaryKey,
  putGlossaryEntries,
  putGlossaryEntry,
} from "../../../web/stores/index";

export interface ImportTimings {
  rows: number;
  bareMs: number;
  importMs: number;
  singleRows: number;
  singleMs: number;
  singleBareMs: number;
}

const ROWS = 5000;
const SINGLE_ROWS = 1000;
const TERMS = 10_000;

const SYLLABLES =
  "ka lo mi ne su ta ri po ve da fo gu he ji ku le mo na pi ro sa te vu wi ya zo".split(" ");

// Words unlike one another, as the terms of a real glossary are: a fixed pseudo-random sequence.
export function wordMaker(): () => string {
  let seed = 12345;
  const next = (n: number) => {
    seed ^= seed << 13;
    seed ^= seed >>> 17;
    seed ^= seed << 5;
    return (seed >>> 0) % n;
  };
  return () =>
    Array.from({ length: 2 + next(3) }, () => SYLLABLES[next(SYLLABLES.length)]).join("");
}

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

/** Puts the records in one transaction of the glossary database, as bare as it gets. */
async function bareWrite(db: IDBDatabase, records: object[]): Promise<void> {
  await new Promise<void>((resolve, reject) => {
    const tx = db.transaction("glossary", "readwrite");
    const store = tx.objectStore("glossary");
    for (const r of records) store.put(r);
    tx.oncomplete = () => resolve();
    tx.onabort = () => reject(tx.error);
  });
}

function csvOf(count: number): string {
  const word = wordMaker();
  const lines = ["term,translation,pair,caseSensitive"];
  for (let i = 0; i < count; i++) {
    lines.push(`${word()} ${word()},"${word()}, ${word()}",${i % 3 ? "eng_Latn>deu_Latn" : ""},`);
  }
  return lines.join("\r\n") + "\r\n";
}

function recordsOf(csv: string, now: number): object[] {
  return parseGlossaryCsv(csv).map((e) => ({
    ...e,
    updatedAt: now,
    k: glossaryKey(e.term, e.pair),
  }));
}

export async function measureImport(rounds: number): Promise<ImportTimings> {
  await clearGlossary(); // the store creates its database
  const db = await request(indexedDB.open("pelundra-glossary-v1", 1));
  const panel = document.createElement("div");
  panel.hidden = true;
  document.body.append(panel);
  writeGlossaryView(panel);
  initGlossaryView({ root: panel });
  const input = panel.querySelector<HTMLInputElement>("#gls-file")!;
  const status = panel.querySelector("#gls-status")!;

  const csv = csvOf(ROWS);
  const file = new File([csv], "terms.csv", { type: "text/csv" });
  const records = recordsOf(csv, Date.now());

  // Choosing the file as the file chooser does, then waiting for the tab's report.
  const importOnce = () =>
    new Promise<void>((resolve) => {
      const watch = new MutationObserver(() => {
        if (status.textContent?.startsWith("Imported")) {
          watch.disconnect();
          resolve();
        }
      });
      watch.observe(status, { childList: true, characterData: true, subtree: true });
      const chosen = new DataTransfer();
      chosen.items.add(file);
      input.files = chosen.files;
      input.dispatchEvent(new Event("change"));
    });

  const bare: number[] = [];
  const imports: number[] = [];
  for (let r = 0; r < rounds; r++) {
    await clearGlossary();
    let start = performance.now();
    await bareWrite(db, records);
    bare.push(performance.now() - start);
    await clearGlossary();
    start = performance.now();
    await importOnce();
    imports.push(performance.now() - start);
  }

  // How the import wrote before: one transaction per row.
  const some = parseGlossaryCsv(csvOf(SINGLE_ROWS));
  await clearGlossary();
  let start = performance.now();
  await bareWrite(db, recordsOf(csvOf(SINGLE_ROWS), Date.now()));
  const singleBareMs = performance.now() - start;
  await clearGlossary();
  start = performance.now();
  for (const e of some) await putGlossaryEntry(e);
  const singleMs = performance.now() - start;

  await clearGlossary();
  db.close();
  panel.remove();
  return {
    rows: ROWS,
    bareMs: median(bare),
    importMs: median(imports),
    singleRows: SINGLE_ROWS,
    singleMs,
    singleBareMs,
  };
}

// The glossary's terms that stand in the document, with their fixed translations.
const PRESENT: readonly { term: string; translation: string }[] = [
  { term: "source code", translation: "Quellcode" },
  { term: "object code", translation: "Objektcode" },
  { term: "free software", translation: "freie Software" },
];

/** Per repeat, one timed sample of each arm; a sample is `runs` translations in a row. */
export interface MatchTimings {
  sentences: number;
  terms: number;
  /** Of the present terms, how many translations the result holds. */
  masked: number;
  runs: number;
  noneMs: number[];
  withMs: number[];
  /** The store's reads within those samples, while the glossary stays as it is. */
  withReadMs: number[];
  /** Only the glossary's terms that stand in the text. */
  few: number;
  fewMs: number[];
  /** The first run after the whole glossary was written, which reads and indexes it afresh. */
  changedMs: number[];
  /** The store's read within that first run. */
  changedReadMs: number[];
}

/**
 * Translates `text` as a run of the Translate tab does, less its view: the glossary read from
 * the store for the run, then the whole pipeline with a fresh memory, so that every sentence
 * goes through the engine each time. Resolves to the result's text.
 */
async function translateRun(text: string, timing?: { readMs: number }): Promise<string> {
  const start = performance.now();
  const glossary = await glossaryForRun("eng_Latn", "deu_Latn");
  if (timing) timing.readMs = performance.now() - start;
  const result = await translateText(text, {
    source: "eng_Latn",
    target: "deu_Latn",
    tier: "best",
    engine: deviceEngine,
    glossary,
    tm: new InMemoryTm(),
  });
  return result.text;
}

/** The time of `runs` runs in a row, and of their reads of the store. */
async function sample(text: string, runs: number): Promise<{ ms: number; readMs: number }> {
  let readMs = 0;
  const timing = { readMs: 0 };
  const start = performance.now();
  for (let i = 0; i < runs; i++) {
    await translateRun(text, timing);
    readMs += timing.readMs;
  }
  return { ms: performance.now() - start, readMs };
}

/**
 * One repeat: the document translated with an empty glossary, with only the few terms it holds,
 * and with 10,000 terms, in turn; the store is written between the arms, untimed. The first call
 * (without `soFar`) starts the engine first; each call adds its samples to what it is given.
 */
export async function measureMatching(
  text: string,
  runs: number,
  soFar: MatchTimings | null,
): Promise<MatchTimings> {
  const word = wordMaker();
  const unique = new Set<string>();
  while (unique.size < TERMS - PRESENT.length) {
    unique.add(unique.size % 3 ? word() : `${word()} ${word()}`);
  }
  const pair = "eng_Latn>deu_Latn";
  const few = PRESENT.map((p) => ({ ...p, pair }));
  const rest = [...unique].map((term) => ({ term, translation: word(), pair }));

  await clearGlossary();
  const timings: MatchTimings = soFar ?? {
    sentences: (
      await translateText(text, {
        source: "eng_Latn",
        target: "deu_Latn",
        engine: deviceEngine,
        tm: new InMemoryTm(),
      })
    ).sentences.length, // the engine's first start is not timed
    terms: TERMS,
    masked: 0,
    runs,
    noneMs: [],
    withMs: [],
    withReadMs: [],
    few: few.length,
    fewMs: [],
    changedMs: [],
    changedReadMs: [],
  };
  timings.noneMs.push((await sample(text, runs)).ms);
  await putGlossaryEntries(few);
  timings.fewMs.push((await sample(text, runs)).ms);
  await putGlossaryEntries(rest);
  const timing = { readMs: 0 };
  const start = performance.now();
  const translated = await translateRun(text, timing);
  timings.changedMs.push(performance.now() - start);
  timings.changedReadMs.push(timing.readMs);
  timings.masked = PRESENT.filter((p) => translated.includes(p.translation)).length;
  const withTerms = await sample(text, runs);
  timings.withMs.push(withTerms.ms);
  timings.withReadMs.push(withTerms.readMs);
  await clearGlossary();
  return timings;
}
