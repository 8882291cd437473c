// @vitest-environment happy-dom
import "fake-indexeddb/auto";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it, vi } from "vitest";
import { deferred } from "../../../tests/support/deferred";
import type { Commands } from "../../desktop/commands";
import {
  fakeEngine,
  fakeViewOptions,
  freshPanel,
  pickFile,
} from "../../../tests/support/web/view-kit";
import { initPicsView, PICS_VIEW_HTML, previewSource, type PicsViewDeps } from "./view";

const $ = <T extends HTMLElement = HTMLElement>(id: string) => document.getElementById(id) as T;
const text = (id: string) => $(id).textContent;
const runButton = () => $<HTMLButtonElement>("pics-run");
const stopButton = () => $<HTMLButtonElement>("pics-cancel");

// What the recognition read from the museum test picture.
const MUSEUM =
  "Welcome to the city museum.\nThe galleries are open every day from\nnine in the morning until six at night.\n¢ Tickets are sold at the door.\nCall 555-123-4567, page 2 of 9";

function openView(
  ocrFile: (base64: string, runId?: string) => Promise<string>,
  deps: PicsViewDeps = {},
) {
  const panel = freshPanel();
  PICS_VIEW_HTML(panel);
  const engine = fakeEngine();
  const { options } = fakeViewOptions(engine);
  const ocr = vi.fn(ocrFile);
  const cancelOcr = vi.fn((_runId: string) => Promise.resolve(null));
  options.services.commands = { ocrFile: ocr, ocrFileCancel: cancelOcr } as unknown as Commands;
  const urls = { made: [] as Blob[], revoked: [] as string[] };
  const view = initPicsView(panel, options, {
    objectUrls: {
      createObjectURL: (blob: Blob) => {
        urls.made.push(blob);
        return `blob:picture-${urls.made.length}`;
      },
      revokeObjectURL: (url: string) => void urls.revoked.push(url),
    },
    ...deps,
  });
  const finished = () => vi.waitFor(() => expect(stopButton().hidden).toBe(true));
  return { view, engine, ocr, cancelOcr, urls, finished };
}

const picture = (name = "sign.png", bytes = "PNG bytes") => new File([bytes], name);
const rows = () =>
  [...$("pics-rows").querySelectorAll(".pics-row")].map((row) => [
    row.querySelector(".pics-src")!.textContent,
    row.querySelector(".pics-dst")!.textContent,
  ]);

describe("choosing a picture", () => {
  it.each([
    [
      "IMG_1.HEIC",
      '"IMG_1.HEIC" is a format this app cannot open (iPhones shoot HEIC by default). Export or share it as JPEG or PNG first.',
    ],
    [
      "notes.txt",
      '"notes.txt" is not a picture. Use .png, .jpg, .jpeg, .webp, .gif, .bmp, .tif, .tiff.',
    ],
    [
      '<img src=x onerror="alert(1)">.heic',
      '"<img src=x onerror="alert(1)">.heic" is a format this app cannot open (iPhones shoot HEIC by default). Export or share it as JPEG or PNG first.',
    ],
  ])("refuses %j and forgets the picture before it", async (name, error) => {
    const { urls } = openView(() => Promise.resolve(""));
    pickFile($("pics-file"), picture("before.png"));
    expect(runButton().disabled).toBe(false);
    await vi.waitFor(() => expect($<HTMLImageElement>("pics-preview").hidden).toBe(false));

    pickFile($("pics-file"), picture(name));
    expect(text("pics-error")).toBe(error);
    expect($("pics-error").hidden).toBe(false);
    expect($("pics-error").children).toHaveLength(0);
    expect(runButton().disabled).toBe(true);
    expect(text("pics-filename")).toBe("Drop a picture here, or click to pick one");
    expect($<HTMLImageElement>("pics-preview").hidden).toBe(true);
    expect(urls.revoked).toEqual(["blob:picture-1"]);
  });

  it("turns down a picture too large to send to the recognizer, picked or handed over, before reading any of it", async () => {
    const preview = vi.fn(() => Promise.resolve(null));
    const readFile = vi.fn(() => Promise.resolve(""));
    const { view, urls } = openView(() => Promise.resolve(""), { preview, readFile });
    const big = picture("scan.bmp");
    Object.defineProperty(big, "size", { value: 200 * 1024 * 1024 });
    const slice = vi.spyOn(big, "slice");
    pickFile($("pics-file"), big);
    expect(text("pics-error")).toBe(
      '"scan.bmp" is 200.0 MB: too large to translate here. A .bmp file can be at most 32 MB; save it smaller (as JPEG, or at a lower resolution) first.',
    );
    expect(runButton().disabled).toBe(true);
    expect(text("pics-filename")).toBe("Drop a picture here, or click to pick one");

    view.refuse!("Panorama.PNG", 32 * 1024 * 1024 + 1);
    expect(text("pics-error")).toBe(
      '"Panorama.PNG" is 32.1 MB: too large to translate here. A .png file can be at most 32 MB; save it smaller (as JPEG, or at a lower resolution) first.',
    );
    expect(runButton().disabled).toBe(true);
    expect(slice).not.toHaveBeenCalled();
    expect(preview).not.toHaveBeenCalled();
    expect(readFile).not.toHaveBeenCalled();
    expect(urls.made).toEqual([]);
  });

  it("shows the chosen picture, its name and size, and replaces the one before", async () => {
    const { urls } = openView(() => Promise.resolve(""));
    const shown = () => $<HTMLImageElement>("pics-preview").getAttribute("src");
    pickFile($("pics-file"), picture("first.png"));
    expect(text("pics-hint")).toBe("9 bytes — read by this computer, never uploaded");
    await vi.waitFor(() => expect(shown()).toBe("blob:picture-1"));
    const receipt = picture("Receipt.JPEG", "x".repeat(2560));
    pickFile($("pics-file"), receipt);
    expect(text("pics-filename")).toBe("Receipt.JPEG");
    expect(text("pics-hint")).toBe("2.5 KB — read by this computer, never uploaded");
    await vi.waitFor(() => expect(shown()).toBe("blob:picture-2"));
    expect(urls.made[1]).toBe(receipt);
    expect($<HTMLImageElement>("pics-preview").hidden).toBe(false);
    expect(urls.revoked).toEqual(["blob:picture-1"]);
    expect($("pics-error").hidden).toBe(true);
  });

  it("shows no preview of a picture too large to keep decoded in the page", async () => {
    const fixtures = join(import.meta.dirname, "../../../tests/support/fixtures");
    const { urls } = openView(() => Promise.resolve(""));
    const huge = readFileSync(join(fixtures, "ocr-large/huge_two_lines.png"));
    pickFile($("pics-file"), new File([huge], "huge.png"));
    const small = new File([readFileSync(join(fixtures, "ocr/two_lines.png"))], "small.png");
    // Its name and size show, and it can be read; the next picture is previewed again.
    expect(text("pics-filename")).toBe("huge.png");
    expect(runButton().disabled).toBe(false);
    pickFile($("pics-file"), small);
    await vi.waitFor(() => expect(urls.made).toEqual([small]));
    pickFile($("pics-file"), new File([huge], "huge.png"));
    await new Promise((r) => setTimeout(r, 20));
    expect(urls.made).toEqual([small]);
    expect($<HTMLImageElement>("pics-preview").hidden).toBe(true);
  });

  it("previews no TIFF file, which the web view cannot draw, whatever its name", async () => {
    const fixtures = join(import.meta.dirname, "../../../tests/support/fixtures/ocr");
    const file = (name: string, as = name) => new File([readFileSync(join(fixtures, name))], as);
    // ImageMagick's TIFF files, little- and big-endian, and a PNG beside them.
    expect(await previewSource(file("two_lines.tiff"))).toBeNull();
    expect(await previewSource(file("pages_msb.tif", "scan.png"))).toBeNull();
    const png = file("two_lines.png", "two_lines.tiff");
    expect(await previewSource(png)).toBe(png);
  });

  it("shows what the preview makes of a picture, and only for the picture chosen last", async () => {
    const small = new Blob(["small copy"]);
    const first = deferred<Blob>();
    const made: Blob[] = [];
    const { urls } = openView(() => Promise.resolve(""), {
      preview: (file) => {
        made.push(file);
        return made.length === 1 ? first.promise : Promise.resolve(small);
      },
    });
    pickFile($("pics-file"), picture("huge.png"));
    pickFile($("pics-file"), picture("second.png"));
    await vi.waitFor(() => expect(urls.made).toEqual([small]));
    first.resolve(new Blob(["late"]));
    await new Promise((r) => setTimeout(r, 20));
    expect(urls.made).toEqual([small]);
    expect($<HTMLImageElement>("pics-preview").getAttribute("src")).toBe("blob:picture-1");
  });

  it("takes a dropped picture and leaves the window's routing out of it", () => {
    openView(() => Promise.resolve(""));
    const data = { files: [picture("dropped.webp")] };
    const drop = new Event("drop", { bubbles: true, cancelable: true });
    Object.defineProperty(drop, "dataTransfer", { value: data });
    const windowSaw = vi.fn();
    window.addEventListener("drop", windowSaw);
    $("pics-drop").dispatchEvent(drop);
    window.removeEventListener("drop", windowSaw);
    expect(text("pics-filename")).toBe("dropped.webp");
    expect(windowSaw).not.toHaveBeenCalled();
  });
});

describe("reading and translating a picture", () => {
  it("sends the picture's bytes, then translates each unit under its source line", async () => {
    const answer = deferred<string>();
    const { ocr, engine, finished } = openView(() => answer.promise);
    pickFile($("pics-file"), picture("museum.png", "\u0089PNG picture"));
    runButton().click();
    await vi.waitFor(() => expect(ocr).toHaveBeenCalled());
    expect(text("pics-status")).toBe("Reading the picture…");
    expect(runButton().disabled).toBe(true);
    expect(stopButton().hidden).toBe(false);
    // Standard base64 of the file's bytes (UTF-8 of the text above), padding included.
    expect(ocr.mock.calls[0]![0]).toBe(btoa(unescape(encodeURIComponent("\u0089PNG picture"))));

    answer.resolve(MUSEUM);
    await finished();
    expect(rows()).toEqual([
      ["Welcome to the city museum.", "«Welcome to the city museum.»"],
      [
        "The galleries are open every day from nine in the morning until six at night.",
        "«The galleries are open every day from nine in the morning until six at night.»",
      ],
      ["Tickets are sold at the door.", "«Tickets are sold at the door.»"],
    ]);
    expect(engine.sent).toHaveLength(3);
    expect($("pics-rows").querySelectorAll(".pending")).toHaveLength(0);
    expect(text("pics-status")).toBe("Done.");
    expect(runButton().disabled).toBe(false);
  });

  it("shows the unit being translated, and Stop keeps the rows translated so far", async () => {
    const { engine, finished } = openView(() => Promise.resolve(MUSEUM));
    engine.hold((t) => t.startsWith("The galleries"));
    pickFile($("pics-file"), picture());
    runButton().click();
    await vi.waitFor(() => expect(engine.held).toHaveLength(1));
    expect(text("pics-status")).toBe("Translating — 2 of 3");
    expect(rows()[2]).toEqual(["Tickets are sold at the door.", "· translating ·"]);

    stopButton().click();
    await finished();
    expect(text("pics-status")).toBe("Stopped.");
    expect(rows()).toEqual([["Welcome to the city museum.", "«Welcome to the city museum.»"]]);
    expect(runButton().disabled).toBe(false);
    expect($("pics-error").hidden).toBe(true);
  });

  it("Stop, or another picture, while the picture is read stops that recognition", async () => {
    for (const end of ["Stop", "another picture"]) {
      const { ocr, cancelOcr, finished } = openView(() => new Promise<string>(() => undefined));
      pickFile($("pics-file"), picture("first.png"));
      runButton().click();
      await vi.waitFor(() => expect(ocr).toHaveBeenCalledTimes(1));
      const runId = ocr.mock.calls[0]![1];
      expect(runId).toEqual(expect.any(String));
      expect(cancelOcr).not.toHaveBeenCalled();

      if (end === "Stop") stopButton().click();
      else pickFile($("pics-file"), picture("second.png"));
      await finished();
      expect(cancelOcr.mock.calls).toEqual([[runId]]);
      expect(text("pics-status")).toBe(end === "Stop" ? "Stopped." : "");

      // The next run is a recognition of its own; once read, Stop has nothing to stop there.
      runButton().click();
      await vi.waitFor(() => expect(ocr).toHaveBeenCalledTimes(2));
      expect(ocr.mock.calls[1]![1]).not.toBe(runId);
      stopButton().click();
      await finished();
      expect(cancelOcr).toHaveBeenCalledTimes(2);
    }
    const { engine, cancelOcr, finished } = openView(() => Promise.resolve(MUSEUM));
    engine.hold((t) => t.startsWith("The galleries"));
    pickFile($("pics-file"), picture());
    runButton().click();
    await vi.waitFor(() => expect(engine.held).toHaveLength(1));
    stopButton().click();
    await finished();
    expect(cancelOcr).not.toHaveBeenCalled();
  });

  it.each([
    [
      "nothing readable",
      () => Promise.resolve("12 345\n\n ~ |"),
      undefined,
      "No readable text was found in this picture. Photograph the text straight on, filling the frame, in even light — or try a screenshot instead.",
    ],
    [
      "text that was all a footer",
      () => Promise.resolve("12 345\n\nCall 555-123-4567, page 2 of 9"),
      undefined,
      "The only text found in this picture looked like a page's footer (a phone number, an address or a web address) and was left out.",
    ],
    [
      "a recognition failure (a plain string)",
      () => Promise.reject("that file is not an image this app can read: invalid JPEG picture"),
      undefined,
      "Reading this picture failed: that file is not an image this app can read: invalid JPEG picture",
    ],
    [
      "a file that cannot be read",
      () => Promise.resolve("unused"),
      () => Promise.reject(new Error("could not read that file")),
      "Reading this picture failed: could not read that file",
    ],
  ])("shows %s as the error, with no status", async (_, ocrFile, readFile, error) => {
    const { finished, engine } = openView(ocrFile, readFile ? { readFile } : {});
    pickFile($("pics-file"), picture());
    runButton().click();
    await finished();
    expect(text("pics-error")).toBe(error);
    expect(text("pics-status")).toBe("");
    expect(rows()).toEqual([]);
    expect(engine.sent).toEqual([]);
    expect(runButton().disabled).toBe(false);
  });

  it("a translation failure ends the run and names the engine's message", async () => {
    const { engine, finished } = openView(() => Promise.resolve(MUSEUM));
    engine.failOn((t) => t.startsWith("The galleries"), "engine_translate timed out");
    pickFile($("pics-file"), picture());
    runButton().click();
    await finished();
    expect(text("pics-error")).toMatch(/^Reading this picture failed: .*timed out/);
    expect(rows()).toEqual([["Welcome to the city museum.", "«Welcome to the city museum.»"]]);
  });

  it("a picture chosen during a run ends that run, and nothing of it shows any more", async () => {
    const { engine, finished } = openView(() => Promise.resolve(MUSEUM));
    engine.hold((t) => t.startsWith("The galleries"));
    pickFile($("pics-file"), picture("first.png"));
    runButton().click();
    await vi.waitFor(() => expect(engine.held).toHaveLength(1));

    pickFile($("pics-file"), picture("second.png"));
    await finished();
    engine.held[0]!.answer();
    await new Promise((r) => setTimeout(r, 20));
    expect(text("pics-filename")).toBe("second.png");
    expect(text("pics-status")).toBe("");
    expect(rows()).toEqual([]);
    expect(engine.sent).toHaveLength(2);
    expect(runButton().disabled).toBe(false);
  });
});
