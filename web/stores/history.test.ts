import "fake-indexeddb/auto";
import { IDBFactory } from "fake-indexeddb";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { openDatabase } from "./idb";
import type { HistoryEntry } from "./history";

// The store keeps one connection per page: every test gets a fresh module and a fresh database.
let store: typeof import("./history");
beforeEach(async () => {
  globalThis.indexedDB = new IDBFactory();
  vi.resetModules();
  store = await import("./history");
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const MINUTE = 60_000;
const NOW = Date.UTC(2025, 5, 1, 12, 0);

const entry = (id: string, ts: number, pinned = false): HistoryEntry => ({
  id,
  ts,
  pinned,
  source: "eng_Latn",
  target: "deu_Latn",
  sourceText: `source ${id}`,
  resultText: `result ${id}`,
});

const text = { source: "eng_Latn", target: "deu_Latn", sourceText: "Hello", resultText: "Hallo" };

describe("adding an entry", () => {
  it("stores id, time and pinned state ahead of the given fields", async () => {
    vi.useFakeTimers({ toFake: ["Date"], now: NOW });
    const id = await store.addHistoryEntry(text);
    expect(id).toMatch(new RegExp(`^h${NOW.toString(36)}[0-9a-z]{0,6}$`));
    const [saved] = await store.listHistoryStrict();
    expect(Object.keys(saved!)).toEqual([
      "id",
      "ts",
      "pinned",
      "source",
      "target",
      "sourceText",
      "resultText",
    ]);
    expect(saved).toEqual({ id, ts: NOW, pinned: false, ...text });
  });

  it.each([
    ["a translation of only spaces", { ...text, resultText: "   " }],
    ["a blank source text", { ...text, sourceText: "\n\t " }],
  ])("adds nothing for %s", async (_label, blank) => {
    expect(await store.addHistoryEntry(blank)).toBeNull();
    expect(await store.listHistoryStrict()).toEqual([]);
  });

  it("keeps the 500 newest unpinned entries and every pinned one once a new entry lands", async () => {
    for (let i = 0; i < 505; i++)
      await store.putHistoryEntry(entry(`u${i}`, NOW - (505 - i) * MINUTE));
    for (let i = 0; i < 3; i++)
      await store.putHistoryEntry(entry(`p${i}`, NOW - 1000 * MINUTE, true));
    const id = await store.addHistoryEntry(text);
    // The prune runs after the add has answered.
    await vi.waitFor(async () => expect(await store.listHistoryStrict(10_000)).toHaveLength(503));
    const ids = (await store.listHistoryStrict(10_000)).map((e) => e.id);
    expect(ids.slice(0, 3).sort()).toEqual(["p0", "p1", "p2"]);
    // The new entry, then u504 down to u6: u0 to u5 were the six oldest unpinned.
    expect(ids[3]).toBe(id);
    expect(ids.slice(4, 6)).toEqual(["u504", "u503"]);
    expect(ids.at(-1)).toBe("u6");
  });

  it("answers null when the write fails, and a failing prune stays quiet", async () => {
    const db = (await openDatabase({ name: "probe", version: 1, upgrade() {} })).constructor
      .prototype as IDBDatabase;
    const real = db.transaction;
    // The add's own write goes through; the prune's transaction after it fails.
    let calls = 0;
    vi.spyOn(db, "transaction").mockImplementation(function (this: IDBDatabase, ...args) {
      calls++;
      if (calls > 1) throw new DOMException("closing", "InvalidStateError");
      return real.apply(this, args as Parameters<IDBDatabase["transaction"]>);
    });
    expect(await store.addHistoryEntry(text)).not.toBeNull();
    await vi.waitFor(() => expect(calls).toBe(2));
    calls = 1;
    expect(await store.addHistoryEntry(text)).toBeNull();
  });
});

describe("listing", () => {
  it("puts pinned entries first, then the newest, and cuts to the limit", async () => {
    await store.putHistoryEntry(entry("recent", NOW - MINUTE));
    await store.putHistoryEntry(entry("last-year", NOW - 365 * 24 * 60 * MINUTE, true));
    await store.putHistoryEntry(entry("older", NOW - 10 * MINUTE));
    expect((await store.listHistory()).map((e) => e.id)).toEqual(["last-year", "recent", "older"]);
    expect((await store.listHistory(2)).map((e) => e.id)).toEqual(["last-year", "recent"]);
  });

  it("lists entries from elsewhere that lack fields, after the others", async () => {
    await store.putHistoryEntry(entry("good", NOW));
    await store.putHistoryEntry({ id: "bare" } as HistoryEntry);
    await store.putHistoryEntry({
      id: "odd",
      ts: "soon",
      pinned: "yes",
    } as unknown as HistoryEntry);
    expect((await store.listHistory()).map((e) => e.id)).toEqual(["good", "bare", "odd"]);
  });

  it("gives an empty list when the database cannot be opened, and the strict list rejects", async () => {
    // A database at a newer version makes every open of version 1 fail.
    (await openDatabase({ name: "pelundra-history-v1", version: 5, upgrade() {} })).close();
    expect(await store.listHistory()).toEqual([]);
    await expect(store.listHistoryStrict()).rejects.toMatchObject({ name: "VersionError" });
    expect(await store.addHistoryEntry(text)).toBeNull();
  });

  it("rejects every call without IndexedDB", async () => {
    // @ts-expect-error: a page without IndexedDB
    delete globalThis.indexedDB;
    await expect(store.listHistoryStrict()).rejects.toThrow("no IndexedDB");
    await expect(store.deleteHistoryEntry("x")).rejects.toThrow("no IndexedDB");
    expect(await store.listHistory()).toEqual([]);
  });
});

describe("pinning, removing and clearing", () => {
  it("stamps updatedAt on pin and on unpin and keeps the creation time", async () => {
    await store.putHistoryEntry(entry("a", NOW - MINUTE));
    vi.useFakeTimers({ toFake: ["Date"], now: NOW });
    await store.setHistoryPinned("a", true);
    expect((await store.listHistory())[0]).toMatchObject({
      pinned: true,
      ts: NOW - MINUTE,
      updatedAt: NOW,
    });
    vi.setSystemTime(NOW + MINUTE);
    await store.setHistoryPinned("a", false);
    expect((await store.listHistory())[0]).toMatchObject({
      pinned: false,
      ts: NOW - MINUTE,
      updatedAt: NOW + MINUTE,
    });
  });

  it("does nothing for an id it does not have", async () => {
    await store.setHistoryPinned("missing", true);
    await store.deleteHistoryEntry("missing");
    expect(await store.listHistory()).toEqual([]);
  });

  it("clears every entry that is not pinned, also those without a pinned field", async () => {
    await store.putHistoryEntry(entry("kept", NOW, true));
    await store.putHistoryEntry(entry("gone", NOW));
    await store.putHistoryEntry({ id: "bare" } as HistoryEntry);
    await store.clearUnpinnedHistory();
    expect((await store.listHistory()).map((e) => e.id)).toEqual(["kept"]);
    await store.deleteHistoryEntry("kept");
    expect(await store.listHistory()).toEqual([]);
  });

  it("replaces an entry with the same id unchanged", async () => {
    const synced = { tier: "best", provenance: "device", ...entry("s", NOW), updatedAt: NOW + 5 };
    await store.putHistoryEntry(entry("s", NOW - MINUTE));
    await store.putHistoryEntry(synced);
    expect(await store.listHistory()).toEqual([synced]);
  });
});

describe("newHistoryId", () => {
  it.each([
    // 0.5 is "0.i" in base 36: one random character.
    [0.5, "i"],
    [0.123456789, (0.123456789).toString(36).slice(2, 8)],
    [0, ""],
  ])("takes up to six characters of the random fraction %d", (random, tail) => {
    expect(store.newHistoryId(NOW, random)).toBe(`h${NOW.toString(36)}${tail}`);
  });
});
