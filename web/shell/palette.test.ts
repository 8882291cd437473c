// @vitest-environment happy-dom
import { beforeEach, describe, expect, it, vi } from "vitest";
import { mountCommandPalette, rankCommands, shellCommands, type PaletteCommand } from "./palette";
import { TABS } from "./tabs";

const actions = {
  showTab: vi.fn(),
  tabText: (t: { label: string }) => ` ${t.label} `,
  scanScreen: vi.fn(),
  swapLanguages: vi.fn(),
};
const labels = (commands: PaletteCommand[]) => commands.map((c) => c.label);

describe("rankCommands", () => {
  const shell = shellCommands(TABS, actions);

  it("lists the ten tab commands, in tab order, for “go to”", () => {
    expect(labels(rankCommands(shell, "  Go To "))).toEqual(TABS.map((t) => `Go to ${t.label}`));
  });

  it.each([
    ["pic", ["Go to Pictures"]],
    ["swp", ["Swap the languages"]],
    ["screenshot", ["Scan the screen"]],
    ["xyz", []],
  ])("finds %s", (query, want) => {
    expect(labels(rankCommands(shell, query))).toEqual(want);
  });

  it("keeps everything for an empty query", () => {
    expect(rankCommands(shell, " ")).toHaveLength(12);
  });

  it("ranks label starts, then label matches, then keywords, then scattered letters", () => {
    const cmd = (label: string, keywords?: string) => ({ id: label, label, keywords, run() {} });
    const commands = [
      cmd("Export glossary", "save csv"),
      cmd("Sort by date"),
      cmd("Reset", "clear sorting"),
      cmd("Sorted view"),
      cmd("Unsorted list"),
      cmd("Store report"),
    ];
    expect(labels(rankCommands(commands, "sort"))).toEqual([
      "Sort by date",
      "Sorted view",
      "Unsorted list",
      "Reset",
      "Store report",
    ]);
  });

  it("gives the tab commands their shortcut hints and runs what they name", () => {
    const [first, , , , , , , , , last, scan, swap] = shell;
    expect([first?.hint, last?.hint, scan?.hint, swap?.hint]).toEqual([
      "Ctrl+1",
      "Ctrl+0",
      "Ctrl+Shift+S",
      undefined,
    ]);
    last!.run();
    scan!.run();
    swap!.run();
    expect(actions.showTab).toHaveBeenCalledWith("settings");
    expect(actions.scanScreen).toHaveBeenCalledOnce();
    expect(actions.swapLanguages).toHaveBeenCalledOnce();
  });
});

describe("the palette", () => {
  const ran: string[] = [];
  const cmd = (label: string): PaletteCommand => ({
    id: label,
    label,
    run: () => ran.push(`${label} (open: ${!document.getElementById("cmdk")!.hidden})`),
  });
  const commands = [cmd("Alpha"), cmd("Beta"), cmd("Gamma")];
  const key = (target: EventTarget, k: string, init: KeyboardEventInit = {}) => {
    const e = new KeyboardEvent("keydown", { key: k, bubbles: true, cancelable: true, ...init });
    target.dispatchEvent(e);
    return e;
  };
  const input = () => document.getElementById("cmdk-input") as HTMLInputElement;
  const rows = () => [...document.querySelectorAll("#cmdk-list li")];
  const activeRow = () => document.querySelector("#cmdk-list .is-active")?.textContent;
  const type = (text: string) => {
    input().value = text;
    input().dispatchEvent(new Event("input"));
  };
  let palette: ReturnType<typeof mountCommandPalette>;

  beforeEach(() => {
    document.body.innerHTML =
      '<button id="cmdk-open">Commands</button><textarea id="input"></textarea>';
    ran.length = 0;
    palette = mountCommandPalette({ commands: () => commands });
  });

  it("opens with Control+K, runs the active row after closing, and toggles", () => {
    document.getElementById("input")!.focus();
    expect(key(window, "K", { ctrlKey: true }).defaultPrevented).toBe(true);
    expect(document.activeElement).toBe(input());
    key(input(), "ArrowDown");
    key(input(), "ArrowDown");
    key(input(), "ArrowDown");
    expect(activeRow()).toBe("Gamma");
    expect(input().getAttribute("aria-activedescendant")).toBe("cmdk-opt-2");
    key(input(), "ArrowUp");
    key(input(), "Enter");
    expect(ran).toEqual(["Beta (open: false)"]);
    expect(document.activeElement?.id).toBe("input");

    key(window, "k", { metaKey: true });
    key(window, "k", { ctrlKey: true });
    expect(document.getElementById("cmdk")!.hidden).toBe(true);
  });

  it("opens nothing while the screen its commands act on is not shown", () => {
    document.body.innerHTML = '<textarea id="input"></textarea>';
    let shown = false;
    mountCommandPalette({ commands: () => commands, active: () => shown });
    key(window, "k", { ctrlKey: true });
    expect(document.getElementById("cmdk")!.hidden).toBe(true);
    shown = true;
    key(window, "k", { ctrlKey: true });
    expect(document.getElementById("cmdk")!.hidden).toBe(false);
  });

  it("starts each search at the first row and says when nothing matches", () => {
    palette.open();
    key(input(), "ArrowDown");
    type("a");
    expect(activeRow()).toBe("Alpha");
    type("zz");
    expect(rows().map((r) => r.textContent)).toEqual(["Nothing matches that."]);
    expect(input().getAttribute("aria-activedescendant")).toBe("");
    key(input(), "ArrowDown");
    key(input(), "Enter");
    expect(ran).toEqual([]);
  });

  it("closes on Escape and on the backdrop, and gives focus back", () => {
    const opener = document.getElementById("cmdk-open")!;
    opener.focus();
    opener.click();
    key(input(), "Escape");
    expect(document.getElementById("cmdk")!.hidden).toBe(true);
    expect(document.activeElement).toBe(opener);

    palette.open();
    document
      .querySelector(".cmdk__panel")!
      .dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
    expect(document.getElementById("cmdk")!.hidden).toBe(false);
    document.getElementById("cmdk")!.dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
    expect(document.getElementById("cmdk")!.hidden).toBe(true);
  });

  it("runs a row on mouse down", () => {
    palette.open();
    rows()[2]!.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, cancelable: true }));
    expect(ran).toEqual(["Gamma (open: false)"]);
  });
});
