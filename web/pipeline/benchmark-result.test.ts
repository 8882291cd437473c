import "fake-indexeddb/auto";
import { createHash } from "node:crypto";
import { beforeAll, describe, expect, it, vi } from "vitest";
import { benchmarkText } from "../../tests/support/web/bench-text";
import { IdbTmStore } from "../stores/index";
import {
  InMemoryTm,
  planUnits,
  tmKey,
  translateText,
  type RunStatusEvent,
  type SentenceResult,
  type TmStore,
} from "./index";

// The speed work on the pipeline changes only time: its result on the benchmark text, over the
// benchmark's no-op engine and with some sentences served from the memory, stays byte for byte
// what it was before. The digest is of the result's JSON.
const RESULT_DIGEST = "864e6e58cff2362afc1a0c76111e3de776f9b9f9d6e0b04b31f3315b32266a1e";
// The same over an engine whose drafts the clean-up and the checks have to work on.
const FAULTY_DIGEST = "30b7a8cc2a56e2583cd08923d7e35fbbe2436dd0b24dd9d6d1102050f9f929c5";

const { text } = benchmarkText();
const noOpEngine = { id: "no-op", where: "device" as const, translate: async (t: string) => t };

// A deterministic engine that goes wrong in the ways the clean-up repairs: loops, doubled end
// marks, spaced-out or dropped placeholders, lost numbers and final marks, shouting, restated
// tails. Which fault a text gets depends only on the text.
const FAULTS: readonly ((t: string) => string)[] = [
  (t) => t,
  (t) => `${t} ${t}`,
  (t) => `${t}.`,
  (t) => t.replace(/ZXQTERM(\d+)ZXQ/g, "ZXQ TERM$1 ZXQ"),
  (t) => t.replace(/\d+/g, ""),
  (t) => t.replace(/[.!?]$/, ""),
  (t) => t.toUpperCase(),
  (t) => `${t.replace(/[.!?]$/, "")}, which was also done before the week.`,
  (t) => t.replace(/ZXQTERM\d+ZXQ/, ""),
  (t) => `${t} 42 times.`,
  (t) => t.replace(/\bnot\b/g, "").replace(/\s+/g, " "),
  (t) => `${t.replace(/[.!?]$/, "")} und Sie. Und du.`,
];
const faultyEngine = {
  id: "faulty",
  where: "device" as const,
  translate: async (t: string) => {
    let hash = 0;
    for (let i = 0; i < t.length; i++) hash = (hash * 31 + t.charCodeAt(i)) >>> 0;
    return FAULTS[hash % FAULTS.length]!(t);
  },
};

// Every 25th unit has a stored correction.
async function withCorrections(tm: TmStore): Promise<TmStore> {
  const units = planUnits(text, "eng_Latn");
  for (let i = 0; i < units.length; i += 25) {
    await tm.put(tmKey("eng_Latn", "deu_Latn", units[i]!), `Korrektur ${i}.`);
  }
  return tm;
}

const digest = (value: unknown) => createHash("sha256").update(JSON.stringify(value)).digest("hex");

describe("the pipeline's result on the benchmark text", () => {
  beforeAll(() => {
    vi.spyOn(console, "info").mockImplementation(() => {});
  });

  it.each([
    ["the page memory", () => new InMemoryTm()],
    ["the IndexedDB memory", () => new IdbTmStore()],
  ])("is unchanged with %s", async (_name, make: () => TmStore) => {
    const tm = await withCorrections(make());
    const result = await translateText(text, {
      source: "eng_Latn",
      target: "deu_Latn",
      engine: noOpEngine,
      tm,
    });
    // The text reaches the steps the speed work touched.
    expect(result.sentences.filter((s) => s.fromCache).length).toBeGreaterThan(50);
    expect(result.sentences.filter((s) => s.candidates).length).toBeGreaterThan(50);
    expect(digest(result)).toBe(RESULT_DIGEST);
  });

  it.each([
    ["the page memory", () => new InMemoryTm()],
    ["the IndexedDB memory", () => new IdbTmStore()],
  ])("is unchanged over a faulty engine with %s", async (_name, make: () => TmStore) => {
    const tm = await withCorrections(make());
    const delivered: SentenceResult[] = [];
    const events: RunStatusEvent[] = [];
    const result = await translateText(text, {
      source: "eng_Latn",
      target: "deu_Latn",
      engine: faultyEngine,
      tm,
      onSentence: (r) => delivered.push(r),
      onStatus: (e) => events.push(e),
    });
    // The faults reach the repairs, the alternatives and the checks.
    const warned = result.sentences.filter((s) => s.warnings.length > 0 && !s.fromCache);
    expect(warned.length).toBeGreaterThan(300);
    expect(new Set(warned.flatMap((s) => s.warnings)).size).toBeGreaterThan(20);
    expect(result.sentences.filter((s) => s.candidates).length).toBeGreaterThan(300);
    // What the caller sees along the way stays the same too.
    expect(digest({ result, delivered, events })).toBe(FAULTY_DIGEST);
  });
});
