import "fake-indexeddb/auto";
import { IDBFactory } from "fake-indexeddb";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { openDatabase } from "./idb";
import { glossaryKey, parseGlossaryKey } from "./glossary";

// The store keeps one connection per page: every test gets a fresh module and a fresh database.
let store: typeof import("./glossary");
beforeEach(async () => {
  globalThis.indexedDB = new IDBFactory();
  vi.resetModules();
  store = await import("./glossary");
});

const entry = (term: string, pair?: string, extra: object = {}) => ({
  term,
  translation: `${term}-t`,
  ...(pair === undefined ? {} : { pair }),
  updatedAt: 1,
  ...extra,
});

describe("glossary keys", () => {
  it.each<[[string, string?, string?], string]>([
    [["Cloud"], "*|Cloud"],
    [["Cloud", "eng_Latn>deu_Latn"], "eng_Latn>deu_Latn|Cloud"],
    [["Cloud", undefined, "P1"], "P1|*|Cloud"],
    [["Cloud", "", undefined], "|Cloud"],
    [["Cloud", undefined, ""], "*|Cloud"],
  ])("glossaryKey(%j) is %s", (args, key) => {
    expect(glossaryKey(...args)).toBe(key);
  });

  it.each([
    ["*|a|b", { term: "a|b" }],
    ["P1|eng_Latn>deu_Latn|x", { term: "x", pair: "eng_Latn>deu_Latn", project: "P1" }],
    ["Cloud", { term: "Cloud" }],
    ["eng_Latn>deu_Latn|a|b", { term: "a|b", pair: "eng_Latn>deu_Latn" }],
    ["P1|*|a|b", { term: "a|b", project: "P1" }],
    ["P1|x", { term: "x", project: "P1" }],
  ])("parseGlossaryKey(%s)", (key, parsed) => {
    expect(parseGlossaryKey(key)).toEqual(parsed);
  });
});

describe("glossary store", () => {
  it("glossaryForRun keeps entries of the run's pair, of every pair and, for auto, of any source", async () => {
    await store.putGlossaryEntry(entry("a", "eng_Latn>deu_Latn"));
    await store.putGlossaryEntry(entry("b", "fra_Latn>deu_Latn"));
    await store.putGlossaryEntry(entry("c"));
    await store.putGlossaryEntry(entry("d", "eng_Latn>fra_Latn"));
    await store.putGlossaryEntry(entry("e", undefined, { project: "P1" }));
    const terms = async (source: string, target: string, project?: string) =>
      (await store.glossaryForRun(source, target, project)).map((e) => e.term);
    // The pairs' entries first, then those for every pair ("*|c", then "P1|*|e"), in key order.
    expect(await terms("auto", "deu_Latn")).toEqual(["a", "b", "c"]);
    expect(await terms("eng_Latn", "deu_Latn")).toEqual(["a", "c"]);
    expect(await terms("eng_Latn", "deu_Latn", "P1")).toEqual(["a", "c", "e"]);
    expect((await store.glossaryForRun("auto", "deu_Latn"))[0]).not.toHaveProperty("k");
  });

  // A run finds the first of two entries for one term: the pair's own comes first, whichever
  // was written first and wherever its key sorts.
  it.each([
    ["the all-pairs entry first", ["*", "eng_Latn>deu_Latn"]],
    ["the pair's entry first", ["eng_Latn>deu_Latn", "*"]],
  ])("puts the pair's own term before the all-pairs one, writing %s", async (_, order) => {
    const written = { "*": "Fluss", "eng_Latn>deu_Latn": "Strom" } as Record<string, string>;
    for (const pair of order) {
      await store.putGlossaryEntry({
        term: "river",
        translation: written[pair]!,
        ...(pair === "*" ? {} : { pair }),
      });
    }
    const run = async (source: string, target: string) =>
      (await store.glossaryForRun(source, target)).map((e) => e.translation);
    expect(await run("eng_Latn", "deu_Latn")).toEqual(["Strom", "Fluss"]);
    expect(await run("auto", "deu_Latn")).toEqual(["Strom", "Fluss"]);
    expect(await run("fra_Latn", "deu_Latn")).toEqual(["Fluss"]);
  });

  // A run's list comes from what the store held when last read, while no page has written since.
  it.each(["this page", "another page"])(
    "each run's list follows every write made by %s, and is the run's own",
    async (writer) => {
      vi.resetModules();
      const other = await import("./glossary");
      const by = writer === "this page" ? store : other;
      const terms = async () =>
        (await store.glossaryForRun("auto", "deu_Latn")).map((e) => `${e.term}=${e.translation}`);

      await by.putGlossaryEntry(entry("a"));
      expect(await terms()).toEqual(["a=a-t"]);
      const run = await store.glossaryForRun("auto", "deu_Latn");
      run[0]!.translation = "edited by the run";
      run.push(entry("z"));
      expect(await terms()).toEqual(["a=a-t"]);

      const steps: [() => Promise<void>, string[]][] = [
        // The same number of entries as before, one of them with a new translation.
        [() => by.putGlossaryEntry({ term: "a", translation: "new" }), ["a=new"]],
        [
          () => by.putGlossaryEntries([entry("b"), entry("c", "eng_Latn>deu_Latn")]),
          ["c=c-t", "a=new", "b=b-t"],
        ],
        [() => by.deleteGlossaryEntry("b"), ["c=c-t", "a=new"]],
        // Writes at once, and a run reading while they go in: the list follows them all.
        [
          async () => {
            await Promise.all([
              by.putGlossaryEntry(entry("e")),
              store.glossaryForRun("auto", "deu_Latn"),
              by.deleteGlossaryEntry("a"),
              by.putGlossaryEntries([entry("0"), entry("a", "eng_Latn>deu_Latn")]),
              store.glossaryForRun("auto", "deu_Latn"),
            ]);
          },
          ["a=a-t", "c=c-t", "0=0-t", "e=e-t"],
        ],
        // A sync pull: entries written whole and others removed by key, in one transaction. A
        // key both written and removed ends removed, as it does in the store.
        [
          () =>
            by.applyGlossaryChanges(
              [
                { term: "c", translation: "pulled", pair: "eng_Latn>deu_Latn", updatedAt: 2 },
                entry("f"),
                entry("g"),
              ],
              ["*|0", "*|g", "*|missing"],
            ),
          ["a=a-t", "c=pulled", "e=e-t", "f=f-t"],
        ],
        [() => by.clearGlossary(), []],
        [() => by.putGlossaryEntry(entry("d")), ["d=d-t"]],
      ];
      for (const [write, expected] of steps) {
        await write();
        expect(await terms()).toEqual(expected);
        expect(await terms()).toEqual(expected);
      }
    },
  );

  it("keeps one record per key, the last write winning, and lists entries without their key", async () => {
    const now = vi.spyOn(Date, "now").mockReturnValue(5000);
    await store.putGlossaryEntry({ term: "a|b", translation: "x", pair: "eng_Latn>deu_Latn" });
    await store.putGlossaryEntry({ term: "a|b", translation: "y", pair: "eng_Latn>deu_Latn" });
    await store.putGlossaryEntry(entry("a|b"));
    now.mockRestore();
    expect(await store.listGlossary()).toEqual([
      { term: "a|b", translation: "a|b-t", updatedAt: 1 },
      { term: "a|b", translation: "y", pair: "eng_Latn>deu_Latn", updatedAt: 5000 },
    ]);
  });

  it("writes many entries at once, all of them or, when one fails, none", async () => {
    await store.putGlossaryEntry(entry("a"));
    const now = vi.spyOn(Date, "now").mockReturnValue(7000);
    const bad = { ...entry("c"), note: () => "not storable" };
    await expect(
      store.putGlossaryEntries([{ term: "a", translation: "new" }, entry("b"), bad]),
    ).rejects.toMatchObject({ name: "DataCloneError" });
    expect(await store.listGlossary()).toEqual([entry("a")]);

    const heard: [number, number][] = [];
    const many = Array.from({ length: 205 }, (_, i) => ({ term: `t${i}`, translation: "x" }));
    await store.putGlossaryEntries([{ term: "a", translation: "new" }, ...many], (n, total) =>
      heard.push([n, total]),
    );
    now.mockRestore();
    expect(heard).toEqual([
      [100, 206],
      [200, 206],
      [206, 206],
    ]);
    const stored = await store.listGlossary();
    expect(stored).toHaveLength(206);
    expect(stored[0]).toEqual({ term: "a", translation: "new", updatedAt: 7000 });
  });

  it("deletes one entry by term, pair and project, and clears all", async () => {
    await store.putGlossaryEntry(entry("a", "eng_Latn>deu_Latn"));
    await store.putGlossaryEntry(entry("a"));
    await store.putGlossaryEntry(entry("a", undefined, { project: "P1" }));
    await store.deleteGlossaryEntry("a", "eng_Latn>deu_Latn");
    await store.deleteGlossaryEntry("missing");
    await store.deleteGlossaryEntry("a", undefined, "P1");
    expect(await store.listGlossary()).toEqual([entry("a")]);
    await store.clearGlossary();
    expect(await store.listGlossary()).toEqual([]);
  });

  it("rejects a write that fails and stores nothing", async () => {
    const bad = { ...entry("a"), note: () => "not storable" };
    await expect(store.putGlossaryEntry(bad)).rejects.toMatchObject({ name: "DataCloneError" });
    expect(await store.listGlossary()).toEqual([]);
  });

  it("on a failed open gives runs an empty list, rejects listing, and tries again next time", async () => {
    // A database at a newer version makes the version-1 open fail.
    (await openDatabase({ name: "pelundra-glossary-v1", version: 2, upgrade() {} })).close();
    expect(await store.glossaryForRun("auto", "deu_Latn")).toEqual([]);
    await expect(store.listGlossary()).rejects.toMatchObject({ name: "VersionError" });
    await expect(store.putGlossaryEntry(entry("a"))).rejects.toMatchObject({
      name: "VersionError",
    });
    indexedDB.deleteDatabase("pelundra-glossary-v1");
    await store.putGlossaryEntry(entry("a"));
    expect(await store.glossaryForRun("auto", "deu_Latn")).toEqual([entry("a")]);
  });

  it("gives runs an empty list without IndexedDB", async () => {
    Reflect.deleteProperty(globalThis, "indexedDB");
    expect(await store.glossaryForRun("eng_Latn", "deu_Latn")).toEqual([]);
    await expect(store.listGlossary()).rejects.toThrow("IndexedDB open failed");
  });
});
