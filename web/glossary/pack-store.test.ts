import "fake-indexeddb/auto";
import { IDBFactory } from "fake-indexeddb";
import { beforeEach, describe, expect, it } from "vitest";
import type { TopicPack } from "./pack";
import { IdbTopicPackStore, getTopicPack, saveTopicPack } from "./pack-store";

const pack: TopicPack = {
  format: 1,
  topic: "medical",
  pair: "eng_Latn>deu_Latn",
  source: "wikidata",
  snapshot: "2026-01-01",
  entries: [{ term: "gout", translation: "Gicht", sub: "Diseases" }],
};

let store: IdbTopicPackStore;
beforeEach(() => {
  globalThis.indexedDB = new IDBFactory();
  store = new IdbTopicPackStore();
});

describe("the topic pack store", () => {
  it("keeps a pack under its topic and pair", async () => {
    await saveTopicPack(pack, "eng_Latn", "deu_Latn", store);
    expect(await store.get("medical.eng_Latn-deu_Latn.json")).toEqual(pack);
    expect(await getTopicPack("medical", "eng_Latn", "deu_Latn", store)).toEqual(pack);
    expect(await getTopicPack("medical", "eng_Latn", "fra_Latn", store)).toBeNull();
  });

  it.each([
    ["general", "eng_Latn"],
    ["", "eng_Latn"],
    ["medical", "auto"],
  ])("gives no pack for topic %j from %s", async (topic, source) => {
    await saveTopicPack({ ...pack, topic: topic || "x" }, source, "deu_Latn", store);
    expect(await getTopicPack(topic, source, "deu_Latn", store)).toBeNull();
  });

  it("reads an invalid record and a failing store as no pack", async () => {
    await store.put("medical.eng_Latn-deu_Latn.json", {
      ...pack,
      format: 2,
    } as unknown as TopicPack);
    expect(await getTopicPack("medical", "eng_Latn", "deu_Latn", store)).toBeNull();
    const broken = { get: () => Promise.reject(new Error("disk")) };
    expect(await getTopicPack("medical", "eng_Latn", "deu_Latn", broken)).toBeNull();
  });

  it("rejects a save without IndexedDB, and opens once it is there", async () => {
    const factory = globalThis.indexedDB;
    // @ts-expect-error: an environment without IndexedDB
    delete globalThis.indexedDB;
    const fresh = new IdbTopicPackStore();
    await expect(saveTopicPack(pack, "eng_Latn", "deu_Latn", fresh)).rejects.toThrow(
      "IdbTopicPackStore: no IndexedDB in this environment",
    );
    globalThis.indexedDB = factory;
    await saveTopicPack(pack, "eng_Latn", "deu_Latn", fresh);
    expect(await getTopicPack("medical", "eng_Latn", "deu_Latn", fresh)).toEqual(pack);
  });
});
