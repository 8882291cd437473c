// @vitest-environment happy-dom
import { beforeEach, describe, expect, it, vi } from "vitest";
import { installDropTarget, openTabWithFile, routeForFile } from "./drop";
import type { Tabs } from "./tabs";

describe("DROP_ROUTES", () => {
  it.each([
    ["notes.PDF", "pdf"],
    ["report.docx.pdf", "pdf"],
    ["a.xliff", "docs"],
    ["Guide.MD", "docs"],
    ["table.csv", "docs"],
    ["photo.JPEG", "pics"],
    ["scan.tif", "pics"],
    ["song.mp3", "subs"],
    ["clip.MKV", "subs"],
    ["archive.zip", null],
    ["x.pdf.zip", null],
    ["pdf", null],
    ["notes.txt.bak", null],
  ])("%s opens in %s", (name, view) => {
    expect(routeForFile(name)).toBe(view);
  });
});

function dragEvent(type: string, files: File[] = []): Event {
  const e = new Event(type, { bubbles: true, cancelable: true });
  Object.defineProperty(e, "dataTransfer", { value: { files } });
  return e;
}

describe("the window as a drop target", () => {
  const onFile = vi.fn();
  const onUnknown = vi.fn();
  // A window of its own per test, so the listeners of earlier tests do not answer.
  let win: Window;
  const dropping = () => document.body.classList.contains("is-dropping");
  const send = (type: string, files: File[] = []) => {
    const e = dragEvent(type, files);
    win.dispatchEvent(e);
    return e;
  };

  beforeEach(() => {
    document.body.className = "";
    onFile.mockClear();
    onUnknown.mockClear();
    win = Object.assign(new EventTarget(), { document }) as unknown as Window;
    installDropTarget(win, { onFile, onUnknown });
  });

  it("keeps the highlight while the pointer moves over child elements", () => {
    send("dragenter");
    send("dragenter");
    send("dragleave");
    expect(dropping()).toBe(true);
    send("dragleave");
    send("dragleave");
    expect(dropping()).toBe(false);
    // The counter never went below zero: one enter lights it again.
    send("dragenter");
    expect(dropping()).toBe(true);
  });

  it("prevents every default, so a drop never navigates the page", () => {
    for (const type of ["dragenter", "dragover", "drop"]) {
      expect(send(type, [new File(["x"], "a.zip")]).defaultPrevented, type).toBe(true);
    }
  });

  it("routes the first of several files and clears the highlight", () => {
    const first = new File(["%PDF"], "first.pdf");
    send("dragenter");
    send("drop", [first, new File(["x"], "second.png")]);
    expect(onFile).toHaveBeenCalledExactlyOnceWith("pdf", first);
    expect(dropping()).toBe(false);
  });

  it("leaves a drop that a view's own drop zone keeps, but still clears the highlight", () => {
    installDropTarget(window, { onFile, onUnknown });
    const zone = document.body.appendChild(document.createElement("div"));
    zone.addEventListener("drop", (e) => e.stopPropagation());
    window.dispatchEvent(dragEvent("dragenter"));
    zone.dispatchEvent(dragEvent("drop", [new File(["%PDF"], "taken.pdf")]));
    expect(onFile).not.toHaveBeenCalled();
    expect(dropping()).toBe(false);
    zone.remove();
  });

  it("names a file no tab opens and ignores a drop without files", () => {
    send("drop", [new File(["x"], "archive.zip")]);
    send("drop", []);
    expect(onUnknown).toHaveBeenCalledExactlyOnceWith("archive.zip");
    expect(onFile).not.toHaveBeenCalled();
  });
});

describe("openTabWithFile", () => {
  it.each([
    ["a view that takes files", { accept: vi.fn() }],
    ["a view without a controller", null],
  ])("opens the tab of %s and hands it the file", (_, controller) => {
    const shown: string[] = [];
    const tabs = {
      showTab: (name: string) => shown.push(name),
      controller: () => controller,
      entries: [],
    } as unknown as Tabs;
    const file = new File(["a"], "song.mp3");
    openTabWithFile(tabs, "subs", file);
    expect(shown).toEqual(["subs"]);
    if (controller) expect(controller.accept).toHaveBeenCalledWith(file);
  });
});
