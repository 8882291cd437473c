// @vitest-environment happy-dom
import { Window as HappyWindow } from "happy-dom";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { DroppedFile, FileDrop } from "../desktop/commands";
import { installDropTarget, openTabWithFile, readDroppedFile, routeForFile } from "./drop";
import type { Tabs } from "./tabs";
import { TOO_LARGE_DROP } from "../ui/size-limits";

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

  // The tab on the screen takes a file when it is one of its kind.
  it.each([
    ["song.mp3", "dub", "dub"],
    ["clip.MKV", "dub", "dub"],
    ["notes.docx", "dub", "docs"],
    ["song.mp3", "subs", "subs"],
    ["song.mp3", "docs", "subs"],
    ["song.mp3", "translate", "subs"],
    ["archive.zip", "dub", null],
  ] as const)("%s dropped while %s shows opens in %s", (name, shown, view) => {
    expect(routeForFile(name, shown)).toBe(view);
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

  it("tells of each drop of a kind a tab opens, also one a view's own drop zone keeps", () => {
    const onOpenable = vi.fn();
    installDropTarget(window, { onFile, onUnknown, onOpenable });
    const zone = document.body.appendChild(document.createElement("div"));
    zone.addEventListener("drop", (e) => e.stopPropagation());
    zone.dispatchEvent(dragEvent("drop", [new File(["x"], "archive.zip")]));
    expect(onOpenable).not.toHaveBeenCalled();
    zone.dispatchEvent(dragEvent("drop", [new File(["%PDF"], "taken.pdf")]));
    expect(onOpenable).toHaveBeenCalledTimes(1);
    zone.dispatchEvent(dragEvent("drop", []));
    expect(onOpenable).toHaveBeenCalledTimes(1);
    zone.remove();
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

describe("drops the desktop layer takes", () => {
  // happy-dom's DragEvent carries no data; the web view's does.
  class DragEventWithData extends Event {
    readonly dataTransfer: DataTransfer | null;
    readonly clientX: number;
    readonly clientY: number;
    constructor(type: string, init: DragEventInit) {
      super(type, init);
      this.dataTransfer = init.dataTransfer ?? null;
      this.clientX = init.clientX ?? 0;
      this.clientY = init.clientY ?? 0;
    }
  }
  const entry = (name: string, type = ""): DroppedFile => ({
    url: `pelundra://localhost/dropped/${name}`,
    name,
    size: name.length,
    type,
  });
  const contents = (f: DroppedFile) => new File([`bytes of ${f.name}`], f.name, { type: f.type });

  const onFile = vi.fn();
  const onUnknown = vi.fn();
  const onFolder = vi.fn();
  const log = vi.fn();
  let handOver: (drop: FileDrop) => void;
  let win: Window;
  // What the page shows at the drop point; nothing stands for the page's background.
  let under: Element | null;
  const settled = () => new Promise((r) => setTimeout(r, 0));

  function install(read: (f: DroppedFile) => Promise<File> = async (f) => contents(f)) {
    const readSpy = vi.fn(read);
    installDropTarget(
      win,
      { onFile, onUnknown, onFolder },
      { listen: (h) => (handOver = h), read: readSpy, log },
    );
    return readSpy;
  }

  beforeEach(() => {
    vi.stubGlobal("DragEvent", DragEventWithData);
    onFile.mockReset();
    onUnknown.mockReset();
    onFolder.mockReset();
    log.mockReset();
    under = null;
    // A window of its own per test, whose document bubbles its events up to it.
    win = new HappyWindow() as unknown as Window;
    vi.spyOn(win.document, "elementFromPoint").mockImplementation(() => under);
  });
  afterEach(() => vi.unstubAllGlobals());

  it("reads only the first file and routes it as a drop of it, clearing the highlight", async () => {
    const read = install();
    win.dispatchEvent(dragEvent("dragenter"));
    handOver({ x: 5, y: 6, files: [entry("a.pdf", "application/pdf"), entry("b.png")] });
    expect(win.document.body.classList.contains("is-dropping")).toBe(false);
    await settled();
    expect(read).toHaveBeenCalledExactlyOnceWith(entry("a.pdf", "application/pdf"));
    expect(onFile).toHaveBeenCalledOnce();
    const [view, file] = onFile.mock.calls[0] as [string, File];
    expect([view, file.name, file.type, await file.text()]).toEqual([
      "pdf",
      "a.pdf",
      "application/pdf",
      "bytes of a.pdf",
    ]);
  });

  it("lands on the element under the pointer, so a view's drop zone there takes it", async () => {
    install();
    const zone = win.document.body.appendChild(win.document.createElement("div"));
    const taken: { name?: string; x: number; y: number }[] = [];
    zone.addEventListener("drop", (e) => {
      e.stopPropagation();
      const d = e as DragEvent;
      taken.push({ name: d.dataTransfer?.files[0]?.name, x: d.clientX, y: d.clientY });
    });
    under = zone;
    handOver({ x: 40, y: 70, files: [entry("photo.png", "image/png")] });
    await settled();
    expect(taken).toEqual([{ name: "photo.png", x: 40, y: 70 }]);
    expect(onFile).not.toHaveBeenCalled();
  });

  it("names an unknown kind, and leaves a drop with no files or an unreadable file alone", async () => {
    install(async (f) => {
      if (f.name === "gone.docx") throw new Error(`could not read "gone.docx": 404`);
      return contents(f);
    });
    handOver({ x: 0, y: 0, files: [] });
    handOver({ x: 0, y: 0, files: [entry("gone.docx")] });
    await settled();
    expect(onFile).not.toHaveBeenCalled();
    expect(log).toHaveBeenCalledOnce();
    handOver({ x: 0, y: 0, files: [entry("archive.zip")] });
    await settled();
    expect(onUnknown).toHaveBeenCalledExactlyOnceWith("archive.zip");
  });

  it("never reads a file too large for the tab its kind goes to, and says so there", async () => {
    const read = vi.fn(async (f: DroppedFile) => contents(f));
    const onTooLarge = vi.fn();
    installDropTarget(
      win,
      { onFile, onUnknown, onTooLarge },
      { listen: (h) => (handOver = h), read, log },
    );
    const huge = 3 * 1024 * 1024 * 1024;
    handOver({ x: 0, y: 0, files: [{ ...entry("server.log.txt"), size: huge }] });
    handOver({ x: 0, y: 0, files: [{ ...entry("scan.PDF"), size: huge }] });
    handOver({ x: 0, y: 0, files: [{ ...entry("talk.MP4"), size: huge }] });
    await settled();
    expect(read).not.toHaveBeenCalled();
    expect(onTooLarge.mock.calls).toEqual([
      ["docs", "server.log.txt", huge],
      ["pdf", "scan.PDF", huge],
      ["subs", "talk.MP4", huge],
    ]);
    // A kind no tab reads has no limit of its own: it is read, and turned down by its name.
    handOver({ x: 0, y: 0, files: [{ ...entry("archive.zip"), size: huge }] });
    await settled();
    expect(read).toHaveBeenCalledOnce();

    // A drop zone under the pointer that takes any file turns it down itself.
    const zone = win.document.body.appendChild(win.document.createElement("div"));
    const refused: unknown[] = [];
    zone.addEventListener(TOO_LARGE_DROP, (e) => {
      e.preventDefault();
      refused.push((e as CustomEvent).detail);
    });
    under = zone;
    handOver({ x: 9, y: 9, files: [{ ...entry("scan.png"), size: huge }] });
    await settled();
    expect(refused).toEqual([{ name: "scan.png", size: huge }]);
    expect(onTooLarge).toHaveBeenCalledTimes(3);
    expect(read).toHaveBeenCalledOnce();
  });

  it("lets a later drop win over one still being read", async () => {
    let finishSlow: (f: File) => void = () => undefined;
    install((f) =>
      f.name === "slow.mp4"
        ? new Promise<File>((resolve) => (finishSlow = resolve))
        : Promise.resolve(contents(f)),
    );
    handOver({ x: 0, y: 0, files: [entry("slow.mp4")] });
    handOver({ x: 0, y: 0, files: [entry("quick.pdf")] });
    await settled();
    finishSlow(contents(entry("slow.mp4")));
    await settled();
    expect(onFile.mock.calls.map(([view, file]) => [view, (file as File).name])).toEqual([
      ["pdf", "quick.pdf"],
    ]);
  });
});

describe("a folder the desktop layer takes", () => {
  it("goes to the folder's taker unread, empty or not, and wins over a file still being read", async () => {
    const win = new HappyWindow() as unknown as Window;
    const onFile = vi.fn();
    const onFolder = vi.fn();
    let handOver: (drop: FileDrop) => void = () => undefined;
    let finish: (f: File) => void = () => undefined;
    const read = vi.fn(() => new Promise<File>((resolve) => (finish = resolve)));
    installDropTarget(
      win,
      { onFile, onUnknown: vi.fn(), onFolder },
      { listen: (h) => (handOver = h), read, log: vi.fn() },
    );
    const file = (path: string): DroppedFile => ({
      url: `pelundra://localhost/dropped/${path.length}`,
      name: path.split("/").at(-1)!,
      size: 4,
      type: "",
      path,
    });
    handOver({ x: 0, y: 0, files: [{ ...file("a.pdf"), path: undefined }] });
    const files = [file("Reports/a.docx"), file("Reports/2024/b.png")];
    handOver({ x: 3, y: 4, left: 2, files });
    handOver({ x: 3, y: 4, left: 0, files: [] });
    finish(new File(["late"], "a.pdf"));
    await new Promise((r) => setTimeout(r, 0));
    expect(onFolder.mock.calls).toEqual([[{ files, left: 2 }], [{ files: [], left: 0 }]]);
    expect(read).toHaveBeenCalledTimes(1);
    expect(onFile).not.toHaveBeenCalled();
  });
});

describe("readDroppedFile", () => {
  const dropped = {
    url: "pelundra://localhost/dropped/t1",
    name: "talk.mp4",
    size: 5,
    type: "video/mp4",
  };

  it("makes a File of the bytes under the name and type it was handed over with", async () => {
    const urls: string[] = [];
    const file = await readDroppedFile(dropped, async (url) => {
      urls.push(url);
      return new Response("12345", { headers: { "content-type": "application/octet-stream" } });
    });
    expect(urls).toEqual([dropped.url]);
    expect([file.name, file.type, file.size, await file.text()]).toEqual([
      "talk.mp4",
      "video/mp4",
      5,
      "12345",
    ]);
  });

  it("rejects naming the file when its address gives nothing", async () => {
    await expect(
      readDroppedFile(dropped, async () => new Response("no such dropped file", { status: 404 })),
    ).rejects.toThrow('could not read "talk.mp4": 404 no such dropped file');
  });
});
