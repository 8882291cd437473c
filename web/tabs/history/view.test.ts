// @vitest-environment happy-dom
import "fake-indexeddb/auto";
import { IDBFactory } from "fake-indexeddb";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { deferred } from "../../../tests/support/deferred";
import type { HistoryEntry } from "../../stores/index";
import type { RestoredTranslation } from "../../ui/view";
import type * as HistoryView from "./view";

// The stores keep one connection per page: a fresh module and database per test.
let view: typeof HistoryView;
let stores: typeof import("../../stores/index");
beforeEach(async () => {
  globalThis.indexedDB = new IDBFactory();
  vi.resetModules();
  stores = await import("../../stores/index");
  view = await import("./view");
  document.body.innerHTML = `<div id="panel"></div>`;
  view.HISTORY_VIEW_HTML($("panel"));
});

const NOW = new Date(2025, 5, 1, 15, 30).getTime();
const DAY = 24 * 60 * 60_000;

const entry = (id: string, fields: Partial<HistoryEntry> = {}): HistoryEntry => ({
  id,
  ts: NOW - 60_000,
  pinned: false,
  source: "eng_Latn",
  target: "deu_Latn",
  sourceText: `source ${id}`,
  resultText: `result ${id}`,
  ...fields,
});

const $ = (id: string) => document.getElementById(id)!;
const rows = () =>
  [...document.querySelectorAll("#hist-list li.hist-row")].map((li) => ({
    meta: li.querySelector(".hist-meta")?.textContent,
    src: li.querySelector(".hist-src")?.textContent,
    dst: li.querySelector(".hist-dst")?.textContent,
    pinned: li.getAttribute("data-pinned"),
    ops: [...li.querySelectorAll(".hist-ops button")].map((b) => b.textContent),
  }));
const button = (row: number, label: string) =>
  [...document.querySelectorAll("#hist-list li")[row]!.querySelectorAll("button")].find(
    (b) => b.textContent === label || b.title === label,
  )!;

async function open(entries: HistoryEntry[], store?: HistoryView.HistoryViewStore) {
  for (const e of entries) await stores.putHistoryEntry(e);
  const onRestore = vi.fn<(entry: RestoredTranslation) => void>();
  const v = view.initHistoryView({
    onRestore,
    root: $("panel"),
    now: () => NOW,
    ...(store ? { store } : {}),
  });
  await v.loaded;
  return { v, onRestore };
}

const typeSearch = (text: string) => {
  const input = $("hist-search") as HTMLInputElement;
  input.value = text;
  input.dispatchEvent(new Event("input"));
};

describe("the history list", () => {
  it("draws pinned entries first with their languages, time and texts", async () => {
    const time = new Date(NOW - 60_000).toLocaleTimeString(undefined, {
      hour: "2-digit",
      minute: "2-digit",
    });
    await open([
      entry("recent"),
      entry("pinned", { ts: NOW - 365 * DAY, pinned: true, source: "auto", target: "xyz_Abcd" }),
    ]);
    expect(rows()).toEqual([
      {
        meta: `Detected → xyz_Abcd · ${new Date(NOW - 365 * DAY).toLocaleDateString()}`,
        src: "source pinned",
        dst: "result pinned",
        pinned: "true",
        ops: ["Unpin", "Remove"],
      },
      {
        meta: `English → German · ${time}`,
        src: "source recent",
        dst: "result recent",
        pinned: null,
        ops: ["Pin", "Remove"],
      },
    ]);
    expect(button(0, "Unpin").getAttribute("aria-pressed")).toBe("true");
    expect($("hist-empty").hidden).toBe(true);
  });

  it("shows entries from elsewhere with missing or odd fields as empty text", async () => {
    await open([
      entry("fine"),
      { id: "bare" } as HistoryEntry,
      { id: "odd", sourceText: 42, resultText: { x: 1 }, source: null } as unknown as HistoryEntry,
      entry("markup", { sourceText: '<img src=x onerror="window.pwned=1">' }),
    ]);
    expect(rows().map((r) => [r.src, r.dst])).toEqual([
      ["source fine", "result fine"],
      ['<img src=x onerror="window.pwned=1">', "result markup"],
      ["", ""],
      ["", ""],
    ]);
    expect(rows()[2]!.meta).toBe(" →  · ");
    expect(document.querySelector("#hist-list img")).toBeNull();
    typeSearch("fine");
    expect(rows().map((r) => r.src)).toEqual(["source fine"]);
  });

  it.each([
    ["CAT", ["a cat", "b"]],
    ["  cAt ", ["a cat", "b"]],
    ["", ["a cat", "b", "c"]],
    ["dog", []],
  ])("searching for %j shows %j", async (query, want) => {
    await open([
      entry("a", { ts: NOW - 1, sourceText: "a cat" }),
      entry("b", { ts: NOW - 2, sourceText: "b", resultText: "Die CATze" }),
      entry("c", { ts: NOW - 3, sourceText: "c" }),
    ]);
    typeSearch(query);
    expect(rows().map((r) => r.src)).toEqual(want);
    // A search that matches nothing is not an empty history: it says so on a line of its own.
    expect($("hist-empty").hidden).toBe(true);
    expect($("hist-nomatch").hidden).toBe(want.length > 0);
    expect($("hist-nomatch").textContent).toBe(
      want.length > 0 ? "" : `No translation in the history matches “${query.trim()}”.`,
    );
  });

  it("searches every stored entry, not only those the list shows, and lists the first 200", async () => {
    // More entries than the list shows; the oldest were made first.
    const many = Array.from({ length: 260 }, (_, i) =>
      entry(`e${i}`, { ts: NOW - (260 - i) * 60_000, sourceText: `entry number ${i}` }),
    );
    many[3]!.sourceText = "Der Fluss fließt nach Norden.";
    await open(many);
    expect(rows()).toHaveLength(200);
    expect(rows().map((r) => r.src)).not.toContain(many[3]!.sourceText);

    typeSearch("FLUSS");
    expect(rows().map((r) => r.src)).toEqual(["Der Fluss fließt nach Norden."]);
    typeSearch("entry number");
    expect(rows()).toHaveLength(200);
    expect(rows()[0]!.src).toBe("entry number 259");
    expect($("hist-nomatch").hidden).toBe(true);
  });

  it("shows the empty note when there is no entry at all", async () => {
    await open([]);
    expect(rows()).toEqual([]);
    expect($("hist-empty").hidden).toBe(false);
    expect($("hist-empty").textContent).toBe(
      "Nothing yet — translations you run land here automatically. Pinned entries stay through Clear.",
    );
  });

  it("shows only the newest of two loads that answer out of order", async () => {
    const first = deferred<HistoryEntry[]>();
    const second = deferred<HistoryEntry[]>();
    const answers = [Promise.resolve([]), first.promise, second.promise];
    const store = {
      listHistory: () => answers.shift()!,
      setHistoryPinned: vi.fn(),
      deleteHistoryEntry: vi.fn(),
      clearUnpinnedHistory: vi.fn(),
    };
    const { v } = await open([], store);
    const older = v.refresh();
    const newer = v.refresh();
    second.resolve([entry("new")]);
    await newer;
    first.resolve([entry("old")]);
    await older;
    expect(rows().map((r) => r.src)).toEqual(["source new"]);
  });
});

describe("what the buttons do", () => {
  it("pins, unpins, removes and clears through the store and reloads", async () => {
    await open([
      entry("a", { ts: NOW - 1 }),
      entry("b", { ts: NOW - 2 }),
      entry("c", { ts: NOW - 3 }),
    ]);
    const reloaded = async () => vi.waitFor(() => expect(rows()).toHaveLength(3));

    button(2, "Pin").click();
    await vi.waitFor(() => expect(rows()[0]!.src).toBe("source c"));
    expect((await stores.listHistory())[0]).toMatchObject({ id: "c", pinned: true });
    await reloaded();

    button(1, "Remove").click();
    await vi.waitFor(() => expect(rows().map((r) => r.src)).toEqual(["source c", "source b"]));

    $("hist-clear").click();
    await vi.waitFor(() => expect(rows().map((r) => r.src)).toEqual(["source c"]));

    button(0, "Unpin").click();
    await vi.waitFor(() => expect(rows()[0]!.ops[0]).toBe("Pin"));
    expect(await stores.listHistory()).toHaveLength(1);
  });

  it("leaves the list as it was when a change fails", async () => {
    const store = {
      listHistory: vi.fn(() => Promise.resolve([entry("a")])),
      setHistoryPinned: vi.fn(() => Promise.reject(new Error("disk full"))),
      deleteHistoryEntry: vi.fn(() => Promise.reject(new Error("disk full"))),
      clearUnpinnedHistory: vi.fn(() => Promise.reject(new Error("disk full"))),
    };
    await open([], store);
    button(0, "Pin").click();
    button(0, "Remove").click();
    $("hist-clear").click();
    await vi.waitFor(() => expect(store.clearUnpinnedHistory).toHaveBeenCalled());
    await new Promise((r) => setTimeout(r, 0));
    expect(store.listHistory).toHaveBeenCalledOnce();
    expect(rows().map((r) => r.ops)).toEqual([["Pin", "Remove"]]);
  });

  it("restores an entry with its texts", async () => {
    const { onRestore } = await open([entry("a", { source: "auto", sourceText: "Hola" })]);
    button(0, "Restore this translation").click();
    expect(onRestore).toHaveBeenCalledWith({
      source: "auto",
      target: "deu_Latn",
      sourceText: "Hola",
      resultText: "result a",
    });
  });
});

describe("historyTime", () => {
  const at = (d: number, h: number, m: number) => new Date(2025, 5, d, h, m).getTime();
  it.each([
    ["just after midnight, seen late the same day", at(1, 0, 1), at(1, 23, 59), "time"],
    ["late yesterday, seen just after midnight", at(1, 23, 59), at(2, 0, 1), "date"],
    ["a year ago at the same hour", at(1, 10, 0) - 365 * DAY, at(1, 10, 0), "date"],
  ])("shows %s as a %s", (_label, ts, now, kind) => {
    const want =
      kind === "time"
        ? new Date(ts).toLocaleTimeString(undefined, { hour: "2-digit", minute: "2-digit" })
        : new Date(ts).toLocaleDateString();
    expect(view.historyTime(ts, now)).toBe(want);
  });

  it("is empty for a time that is not a number", () => {
    expect(view.historyTime("12:00", NOW)).toBe("");
    expect(view.historyTime(undefined, NOW)).toBe("");
  });
});
