import "fake-indexeddb/auto";
import { IDBFactory } from "fake-indexeddb";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { InMemoryTm, tmKey, type TmStore } from "../pipeline/index";
import { openDatabase } from "./idb";
import { IdbTmStore, getTranslationMemory } from "./memory";

beforeEach(() => {
  globalThis.indexedDB = new IDBFactory();
});

async function rawRecord(key: string): Promise<unknown> {
  const db = await openDatabase({ name: "pelundra-tm-v1", version: 1, upgrade() {} });
  try {
    return await new Promise((resolve, reject) => {
      const req = db.transaction("tm", "readonly").objectStore("tm").get(key);
      req.onsuccess = () => resolve(req.result);
      req.onerror = () => reject(req.error);
    });
  } finally {
    db.close();
  }
}

describe.each([
  ["InMemoryTm", () => new InMemoryTm()],
  ["IdbTmStore", () => new IdbTmStore()],
])("%s", (_name, make: () => TmStore) => {
  it("finds a remembered sentence only under its own pair and exact text", async () => {
    const tm = make();
    await tm.remember("eng_Latn", "deu_Latn", "  Hello there.\n", " Hallo. ");
    const lookups = await Promise.all(
      [
        tmKey("eng_Latn", "deu_Latn", "Hello there."),
        tmKey("eng_Latn", "fra_Latn", "Hello there."),
        tmKey("eng_Latn", "deu_Latn", "Hello therE."),
        tmKey("eng_Latn", "deu_Latn", "Hello there.."),
      ].map((k) => tm.get(k)),
    );
    expect(lookups).toEqual(["Hallo.", null, null, null]);
  });

  it("reads many keys at once, in order, null where nothing is stored", async () => {
    const tm = make();
    await tm.put("b", "B");
    await tm.put("d", "D");
    expect(await tm.getMany!(["a", "b", "c", "d", "b"])).toEqual([null, "B", null, "D", "B"]);
    expect(await tm.getMany!([])).toEqual([]);
    // Fewer keys than records.
    expect(await tm.getMany!(["d"])).toEqual(["D"]);
    expect(await tm.getMany!(["c"])).toEqual([null]);
  });
});

describe("IdbTmStore", () => {
  it("reads many keys in one read-only transaction", async () => {
    const tm = new IdbTmStore();
    await tm.put("k1", "v1");
    const transaction = vi.spyOn(IDBDatabase.prototype, "transaction");
    const keys = Array.from({ length: 50 }, (_, i) => `k${i}`);
    const values = await tm.getMany(keys);
    expect(values.filter((v) => v !== null)).toEqual(["v1"]);
    expect(transaction.mock.calls).toEqual([["tm", "readonly"]]);
    transaction.mockRestore();
  });

  it("remember writes the full record, replacing an older one", async () => {
    let now = 1000;
    const tm = new IdbTmStore({ now: () => now });
    await tm.remember("eng_Latn", "deu_Latn", " Hi. ", "Alt.");
    now = 2000;
    await tm.remember("eng_Latn", "deu_Latn", "Hi.", " Hallo. ");
    const key = tmKey("eng_Latn", "deu_Latn", "Hi.");
    expect(await rawRecord(key)).toEqual({
      key,
      value: "Hallo.",
      source: "eng_Latn",
      target: "deu_Latn",
      sentence: "Hi.",
      pair: "eng_Latn|deu_Latn",
      at: 2000,
    });
  });

  it("put rewrites value and time and keeps the other fields", async () => {
    let now = 1000;
    const tm = new IdbTmStore({ now: () => now });
    await tm.remember("eng_Latn", "deu_Latn", "Hi.", "Hallo.");
    now = 3000;
    const key = tmKey("eng_Latn", "deu_Latn", "Hi.");
    await Promise.all([tm.put(key, "Servus."), tm.put("new", "Neu")]);
    expect(await rawRecord(key)).toMatchObject({ value: "Servus.", sentence: "Hi.", at: 3000 });
    expect(await rawRecord("new")).toEqual({ key: "new", value: "Neu", at: 3000 });
    expect(await tm.get(key)).toBe("Servus.");
  });

  it("does not keep a failed open: a later lookup opens again", async () => {
    // A database at a newer version makes the version-1 open fail.
    (await openDatabase({ name: "pelundra-tm-v1", version: 2, upgrade() {} })).close();
    const tm = new IdbTmStore();
    await expect(tm.get("k")).rejects.toMatchObject({ name: "VersionError" });
    globalThis.indexedDB.deleteDatabase("pelundra-tm-v1");
    await expect(tm.get("k")).resolves.toBeNull();
  });

  it("creates the pair index", async () => {
    await new IdbTmStore().get("k");
    const db = await openDatabase({ name: "pelundra-tm-v1", version: 1, upgrade() {} });
    expect([...db.transaction("tm").objectStore("tm").indexNames]).toEqual(["pair"]);
    db.close();
  });

  it("is one object per page", () => {
    expect(getTranslationMemory()).toBe(getTranslationMemory());
  });
});
