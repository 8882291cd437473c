import "fake-indexeddb/auto";
import { IDBFactory } from "fake-indexeddb";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { StoreChange } from "./changes";

let stores: typeof import("./index");
let changes: typeof import("./changes");
beforeEach(async () => {
  globalThis.indexedDB = new IDBFactory();
  vi.resetModules();
  stores = await import("./index");
  changes = await import("./changes");
});

describe("store changes", () => {
  it("announces each committed write of the glossary and the history, with the write visible", async () => {
    const heard: [string, number][] = [];
    changes.onStoreChange((store) => {
      void (store === "glossary" ? stores.listGlossary() : stores.listHistory()).then((all) =>
        heard.push([store, all.length]),
      );
    });
    await stores.putGlossaryEntry({ term: "Zug", translation: "train" });
    const id = await stores.addHistoryEntry({
      source: "deu_Latn",
      target: "eng_Latn",
      sourceText: "Der Zug",
      resultText: "The train",
    });
    // The pruning after the new entry is a write of its own.
    await vi.waitFor(() => expect(heard).toHaveLength(3));
    await stores.setHistoryPinned(id!, true);
    await stores.deleteGlossaryEntry("Zug");
    await vi.waitFor(() => expect(heard).toHaveLength(5));
    expect(heard).toEqual([
      ["glossary", 1],
      ["history", 1],
      ["history", 1],
      ["history", 1],
      ["glossary", 0],
    ]);
  });

  it("tells the records a write removed from those the history dropped by itself", async () => {
    const entry = (id: string, ts: number, pinned = false) => ({
      id,
      ts,
      pinned,
      source: "deu_Latn",
      target: "eng_Latn",
      sourceText: id,
      resultText: id,
    });
    const old = Array.from({ length: stores.HISTORY_KEEP_UNPINNED + 2 }, (_, i) =>
      entry(`h${i}`, 1000 + i),
    );
    await stores.applyHistoryChanges([...old, entry("pinned", 1, true)], []);
    await stores.putGlossaryEntry({ term: "Zug", translation: "train" });
    await stores.putGlossaryEntry({ term: "Bahn", translation: "rail", pair: "deu_Latn>eng_Latn" });
    const heard: [string, StoreChange][] = [];
    changes.onStoreChange((store, change) => heard.push([store, change]));

    const cases: [() => Promise<void>, string, StoreChange][] = [
      // The two oldest unpinned entries go beyond the kept 500.
      [() => stores.pruneHistory(), "history", { removed: [], dropped: ["h1", "h0"] }],
      [() => stores.deleteHistoryEntry("h7"), "history", { removed: ["h7"], dropped: [] }],
      [() => stores.deleteGlossaryEntry("Zug"), "glossary", { removed: ["*|Zug"], dropped: [] }],
      [
        () => stores.clearGlossary(),
        "glossary",
        { removed: ["deu_Latn>eng_Latn|Bahn"], dropped: [] },
      ],
    ];
    for (const [write, store, change] of cases) {
      heard.length = 0;
      await write();
      expect(heard).toEqual([[store, change]]);
    }
    heard.length = 0;
    await stores.clearUnpinnedHistory();
    expect(heard[0]![1].removed).toHaveLength(stores.HISTORY_KEEP_UNPINNED - 1);
    expect(heard[0]![1].removed).not.toContain("pinned");
  });

  it("announces nothing for a failed write, and a listener's fault leaves the write standing", async () => {
    const heard: string[] = [];
    changes.onStoreChange(() => {
      throw new Error("listener broke");
    });
    const stop = changes.onStoreChange((store) => heard.push(store));
    await expect(
      changes.announcing("glossary", Promise.reject(new Error("disk full"))),
    ).rejects.toThrow("disk full");
    await expect(changes.announcing("history", Promise.resolve(7))).resolves.toBe(7);
    stop();
    await changes.announcing("history", Promise.resolve(8));
    expect(heard).toEqual(["history"]);
  });
});
