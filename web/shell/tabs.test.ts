// @vitest-environment happy-dom
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { TabView, ViewController, ViewOptions } from "../ui/view";
import { createTabs, installTabKeys, tabHint, tabIndexForKey, TABS, type TabEntry } from "./tabs";
import { writeTemplate } from "./template";
import { installPitch, packSizes } from "../ui/texts";

const chord = (
  key: string,
  mods: Partial<Record<"ctrl" | "meta" | "shift" | "alt", boolean>> = {},
) => ({
  key,
  ctrlKey: !!mods.ctrl,
  metaKey: !!mods.meta,
  shiftKey: !!mods.shift,
  altKey: !!mods.alt,
});

describe("tab keys", () => {
  it.each([
    ["Control+1", chord("1", { ctrl: true }), 10, 0],
    ["Control+0", chord("0", { ctrl: true }), 10, 9],
    ["Command+3", chord("3", { meta: true }), 10, 2],
    ["Control+Shift+1", chord("1", { ctrl: true, shift: true }), 10, null],
    ["Control+Alt+2", chord("2", { ctrl: true, alt: true }), 10, null],
    ["a digit alone", chord("4"), 10, null],
    ["Control+K", chord("k", { ctrl: true }), 10, null],
    ["Control+0 with five tabs", chord("0", { ctrl: true }), 5, null],
  ])("%s selects %s", (_, e, count, want) => {
    expect(tabIndexForKey(e, count)).toBe(want);
  });

  it.each([
    [0, "Ctrl+1"],
    [8, "Ctrl+9"],
    [9, "Ctrl+0"],
    [10, undefined],
    [-1, undefined],
  ])("hints tab %d as %s", (index, want) => {
    expect(tabHint(index)).toBe(want);
  });
});

describe("showTab", () => {
  const made: string[] = [];
  const refreshed: string[] = [];
  const log = vi.fn();
  // Views that record their opening; each returns a controller that records its refreshes.
  const view = (name: string, controller: "refresh" | "none" | "throws" = "refresh"): TabView => ({
    init(panel) {
      made.push(name);
      if (controller === "throws") throw new Error("broken view");
      panel.textContent = `${name} view`;
      return controller === "none"
        ? undefined
        : ({ refresh: () => refreshed.push(name) } satisfies ViewController);
    },
  });
  const withViews = (views: Partial<Record<string, TabView>>): TabEntry[] =>
    TABS.map((t) => (views[t.name] ? { ...t, view: views[t.name] } : t));

  function setup(entries: TabEntry[]) {
    const sizes = packSizes(1, 1);
    writeTemplate(document.getElementById("app")!, entries, installPitch("machine", sizes), "");
    return createTabs({
      root: document,
      tabs: entries,
      viewOptions: () => ({}) as ViewOptions,
      log,
    });
  }

  beforeEach(() => {
    document.body.innerHTML = '<div id="app"></div>';
    made.length = 0;
    refreshed.length = 0;
    log.mockClear();
  });

  it("shows one panel and marks its button", () => {
    const tabs = setup(TABS.slice());
    document.getElementById("tab-pdf")!.click();
    const shown = [...document.querySelectorAll<HTMLElement>('[role="tabpanel"]')].filter(
      (p) => !p.hidden,
    );
    expect(shown.map((p) => p.id)).toEqual(["view-pdf"]);
    const selected = [...document.querySelectorAll('[role="tab"]')].filter(
      (b) => b.getAttribute("aria-selected") === "true",
    );
    expect(selected.map((b) => b.id)).toEqual(["tab-pdf"]);
    expect(document.querySelectorAll('[role="tab"].active')).toHaveLength(1);
    tabs.showTab("translate");
    expect(document.activeElement?.id).toBe("input");
  });

  it("opens each view once and refreshes only the views that show changing data", () => {
    const tabs = setup(withViews({ docs: view("docs"), history: view("history") }));
    for (const name of ["docs", "history", "docs", "history", "translate", "history"])
      tabs.showTab(name);
    expect(made).toEqual(["docs", "history"]);
    expect(refreshed).toEqual(["history", "history"]);
    expect(document.getElementById("view-docs")!.textContent).toBe("docs view");
  });

  it("keeps a view that returned nothing as null and a failing one as null, without reopening it", () => {
    const tabs = setup(
      withViews({ dub: view("dub", "none"), settings: view("settings", "throws") }),
    );
    tabs.showTab("dub");
    tabs.showTab("settings");
    tabs.showTab("settings");
    expect(made).toEqual(["dub", "settings"]);
    expect(tabs.controller("dub")).toBeNull();
    expect(tabs.controller("settings")).toBeNull();
    expect(tabs.controller("pics")).toBeUndefined();
    expect(log).toHaveBeenCalledTimes(1);
  });

  it("switches on Control with a digit and keeps the key from the page", () => {
    const tabs = setup(TABS.slice());
    installTabKeys(window, tabs);
    const e = new KeyboardEvent("keydown", { key: "3", ctrlKey: true, cancelable: true });
    window.dispatchEvent(e);
    expect(e.defaultPrevented).toBe(true);
    expect(document.getElementById("view-dub")!.hidden).toBe(false);
    const typed = new KeyboardEvent("keydown", { key: "3", cancelable: true });
    window.dispatchEvent(typed);
    expect(typed.defaultPrevented).toBe(false);
  });

  it("leaves the tabs alone while they are not on the screen", () => {
    const tabs = setup(TABS.slice());
    // A window of its own: the listeners earlier cases left on the page's window stay active.
    const win = new EventTarget();
    let shown = false;
    installTabKeys(win, tabs, () => shown);
    const e = new KeyboardEvent("keydown", { key: "0", ctrlKey: true, cancelable: true });
    win.dispatchEvent(e);
    expect(e.defaultPrevented).toBe(false);
    expect(document.getElementById("view-settings")!.hidden).toBe(true);
    shown = true;
    win.dispatchEvent(new KeyboardEvent("keydown", { key: "0", ctrlKey: true }));
    expect(document.getElementById("view-settings")!.hidden).toBe(false);
  });
});
