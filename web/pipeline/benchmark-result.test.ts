import "fake-indexeddb/auto";
import { createHash } from "node:crypto";
import { beforeAll, describe, expect, it, vi } from "vitest";
import { benchmarkText } from "../../tests/support/web/bench-text";
import { IdbTmStore } from "../stores/index";
import { InMemoryTm, planUnits, tmKey, translateText, type TmStore } from "./index";

// The speed work on the pipeline changes only time: its result on the benchmark text, over the
// benchmark's no-op engine and with some sentences served from the memory, stays byte for byte
// what it was before. The digest is of the result's JSON.
const RESULT_DIGEST = "864e6e58cff2362afc1a0c76111e3de776f9b9f9d6e0b04b31f3315b32266a1e";

const { text } = benchmarkText();
const noOpEngine = { id: "no-op", where: "device" as const, translate: async (t: string) => t };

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
});
