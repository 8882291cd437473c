// The real adapters and key store over IndexedDB (one fresh database per test).
import "fake-indexeddb/auto";
import { IDBFactory } from "fake-indexeddb";
import { beforeEach, describe, expect, it, vi } from "vitest";

let adapters: typeof import("./adapters");
let stores: typeof import("../../stores/index");
let keyStore: typeof import("./keyStore");
beforeEach(async () => {
  globalThis.indexedDB = new IDBFactory();
  vi.resetModules();
  adapters = await import("./adapters");
  stores = await import("../../stores/index");
  keyStore = await import("./keyStore");
});

describe("sync adapters", () => {
  it("reads history entries with their change time and sync fields, and writes them back", async () => {
    const entry = {
      id: "h1",
      ts: 100,
      pinned: false,
      source: "eng_Latn",
      target: "deu_Latn",
      sourceText: "rain",
      resultText: "Regen",
    };
    await stores.putHistoryEntry(entry);
    await stores.putHistoryEntry({ ...entry, id: "h2", updatedAt: 200, tier: "draft" });
    const read = await adapters.historySyncAdapter.read();
    expect(read.h1).toEqual({ u: 100, v: { tier: "best", provenance: "device", ...entry } });
    expect(read.h2!.u).toBe(200);
    expect((read.h2!.v as { tier: string }).tier).toBe("draft");
    await adapters.historySyncAdapter.removeKey("h1");
    await adapters.historySyncAdapter.upsert("h3", { ...entry, id: "h3" });
    expect(Object.keys(await adapters.historySyncAdapter.read()).sort()).toEqual(["h2", "h3"]);
  });

  it("keys glossary entries as the store does and deletes by key", async () => {
    const a = adapters.glossarySyncAdapter;
    await a.upsert("", { term: "Cloud", translation: "Wolke", updatedAt: 5 });
    await a.upsert("", {
      term: "Rain",
      translation: "Regen",
      pair: "eng_Latn>deu_Latn",
      project: "P",
    });
    const read = await a.read();
    expect(Object.keys(read).sort()).toEqual(["*|Cloud", "P|eng_Latn>deu_Latn|Rain"]);
    expect(read["*|Cloud"]!.u).toBe(5);
    await a.removeKey("P|eng_Latn>deu_Latn|Rain");
    expect(Object.keys(await a.read())).toEqual(["*|Cloud"]);
  });

  it("rejects a failed history read instead of reading it as empty", async () => {
    globalThis.indexedDB = undefined as unknown as IDBFactory;
    vi.resetModules();
    const fresh = await import("./adapters");
    await expect(fresh.historySyncAdapter.read()).rejects.toThrow();
  });
});

describe("IdbSyncKeyStore", () => {
  it("keeps a non-extractable key object and forgets it on clear", async () => {
    const ks = new keyStore.IdbSyncKeyStore();
    expect(await ks.load()).toBeNull();
    const key = await crypto.subtle.generateKey({ name: "AES-GCM", length: 256 }, false, [
      "encrypt",
      "decrypt",
    ]);
    await ks.store(key);
    await ks.storePrevious(key);
    const loaded = await ks.load();
    expect(loaded?.algorithm).toMatchObject({ name: "AES-GCM", length: 256 });
    expect(loaded?.extractable).toBe(false);
    await ks.clear();
    expect(await ks.load()).toBeNull();
    expect(await ks.loadPrevious()).toBeNull();
  });

  it("without IndexedDB loads nothing and fails to store for the life of the page", async () => {
    globalThis.indexedDB = undefined as unknown as IDBFactory;
    const ks = new keyStore.IdbSyncKeyStore();
    expect(await ks.load()).toBeNull();
    globalThis.indexedDB = new IDBFactory();
    const key = await crypto.subtle.generateKey({ name: "AES-GCM", length: 256 }, false, [
      "encrypt",
    ]);
    await expect(ks.store(key)).rejects.toThrow(
      "IdbSyncKeyStore: no IndexedDB in this environment",
    );
  });
});
