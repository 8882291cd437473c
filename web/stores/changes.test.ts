import "fake-indexeddb/auto";
import { IDBFactory } from "fake-indexeddb";
import { beforeEach, describe, expect, it, vi } from "vitest";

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
    await stores.setHistoryPinned(id!, true);
    await stores.deleteGlossaryEntry("Zug");
    await vi.waitFor(() => expect(heard).toHaveLength(4));
    expect(heard).toEqual([
      ["glossary", 1],
      ["history", 1],
      ["history", 1],
      ["glossary", 0],
    ]);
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
