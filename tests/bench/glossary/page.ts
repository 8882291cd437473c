// Runs inside the application's main page. The import: the Glossary tab imports a 5,000-row CSV
// file, timed from the file's choice to the tab's report, against one bare transaction putting
// the same records. The matching: 12 sentences translated through the stand-in engine with a
// 10,000-term glossary against none.
import { deviceEngine } from "../../../web/engine/device";
import { parseGlossaryCsv } from "../../../web/glossary/csv";
import { initGlossaryView, writeGlossaryView } from "../../../web/tabs/glossary/view";
import { InMemoryTm, translateText, type GlossaryEntry } from "../../../web/pipeline/index";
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

export interface MatchTimings {
  sentences: number;
  terms: number;
  masked: number;
  readMs: number;
  /** A run just after the glossary changed, which builds its index again. */
  changedMs: number;
  noneMs: number;
  withMs: number;
  /** Only the glossary's terms that stand in the text. */
  few: number;
  fewMs: number;
}

const ROWS = 5000;
const SINGLE_ROWS = 1000;
const TERMS = 10_000;

const SYLLABLES =
  "ka lo mi ne su ta ri po ve da fo gu he ji ku le mo na pi ro sa te vu wi ya zo".split(" ");

// Words unlike one another, as the terms of a real glossary are: a fixed pseudo-random sequence.
function wordMaker(): () => string {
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

// Twelve sentences of an ordinary text; three of the glossary's terms stand in them.
const TEXT = [
  "The committee met on Monday to discuss the new budget.",
  "Several members asked for more time to read the report.",
  "The heart attack rate in the region has fallen for ten years.",
  "Doctors credit better care and earlier treatment.",
  "A new data centre will open near the river next spring.",
  "It will employ about two hundred people from the town.",
  "Critics say the building is too large for the site.",
  "The mayor answered that the plans were changed twice.",
  "Traffic on the main road will be limited during the works.",
  "The school will keep its playground and its garden.",
  "A public meeting about the supply chain is planned for June.",
  "Everyone who lives in the district is welcome to attend.",
].join(" ");

// The glossary's terms that stand in the text.
const PRESENT = ["heart attack", "data centre", "supply chain"] as const;

export async function measureMatching(rounds: number): Promise<MatchTimings> {
  const word = wordMaker();
  const unique = new Set<string>();
  while (unique.size < TERMS - 3) unique.add(unique.size % 3 ? word() : `${word()} ${word()}`);
  const terms = [...unique].map((term) => ({
    term,
    translation: word(),
    pair: "eng_Latn>deu_Latn",
  }));
  terms.push(
    { term: PRESENT[0], translation: "Herzinfarkt", pair: "eng_Latn>deu_Latn" },
    { term: PRESENT[1], translation: "Rechenzentrum", pair: "eng_Latn>deu_Latn" },
    { term: PRESENT[2], translation: "Lieferkette", pair: "eng_Latn>deu_Latn" },
  );
  await clearGlossary();
  await putGlossaryEntries(terms);

  // The glossary as a run reads it, once; each run gets a copy of its own, as each run of the
  // Translate tab reads the store afresh.
  let start = performance.now();
  const stored = await glossaryForRun("eng_Latn", "deu_Latn");
  const readMs = performance.now() - start;
  let masked = 0;
  const translate = async (glossary: readonly GlossaryEntry[]) => {
    const result = await translateText(TEXT, {
      source: "eng_Latn",
      target: "deu_Latn",
      tier: "best",
      engine: deviceEngine,
      glossary,
      tm: new InMemoryTm(),
    });
    if (glossary.length > 0) {
      masked = ["Herzinfarkt", "Rechenzentrum", "Lieferkette"].filter((t) =>
        result.text.includes(t),
      ).length;
    }
    return result.sentences.length;
  };

  let sentences = await translate([]); // the engine's first start is not timed
  // Each run takes some tens of milliseconds and the page's clock counts whole ones: the arms
  // alternate, and each is the mean over all its runs.
  let none = 0;
  let withTerms = 0;
  let fewTerms = 0;
  const few = stored.filter((e) => (PRESENT as readonly string[]).includes(e.term));
  for (let r = 0; r < rounds; r++) {
    start = performance.now();
    sentences = await translate([]);
    none += performance.now() - start;
    const copy = [...stored];
    start = performance.now();
    await translate(copy);
    withTerms += performance.now() - start;
    const fewCopy = [...few];
    start = performance.now();
    await translate(fewCopy);
    fewTerms += performance.now() - start;
  }
  const changed = [...stored, { term: "town hall", translation: "Rathaus", updatedAt: 1 }];
  start = performance.now();
  await translate(changed);
  const changedMs = performance.now() - start;
  await clearGlossary();
  return {
    sentences,
    terms: stored.length,
    masked,
    readMs,
    changedMs,
    noneMs: none / rounds,
    few: few.length,
    fewMs: fewTerms / rounds,
    withMs: withTerms / rounds,
  };
}
