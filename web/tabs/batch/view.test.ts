// @vitest-environment happy-dom
import "fake-indexeddb/auto";
import { readFileSync } from "node:fs";
import { describe, expect, it, vi } from "vitest";
import type { BatchWriteRequest, Commands, DroppedFile } from "../../desktop/commands";
import { BATCH_ACCEPT, BATCH_VIEW_HTML, initBatchView } from "./view";
import {
  batchHeadline,
  batchSummary,
  intakeFiles,
  pictureOutputName,
  type BatchRow,
  type BatchRowState,
} from "./queue";
import {
  fakeEngine,
  fakeViewOptions,
  freshPanel,
  manualClock,
  takesTime,
} from "../../../tests/support/web/view-kit";
import type { Clock } from "../../ui/view";
import { TOO_LARGE_DROP } from "../../ui/size-limits";
import { deferred } from "../../../tests/support/deferred";

const $ = <T extends HTMLElement = HTMLElement>(id: string) => document.getElementById(id) as T;
const text = (id: string) => $(id).textContent;
const button = (id: string) => $<HTMLButtonElement>(id);

const lines = (name: string, count: number, prefix = "Line") =>
  new File(
    [Array.from({ length: count }, (_, i) => `${prefix} ${i + 1}.`).join("\n") + "\n"],
    name,
  );

const saveCorrection = () =>
  [...document.querySelectorAll<HTMLButtonElement>(".batch-editor button")]
    .find((b) => b.textContent === "Save to the file")!
    .click();

const row = (name: string, state: BatchRowState): BatchRow => ({
  id: name,
  file: new File([""], name),
  kind: "txt",
  state,
});

describe("the queue's words and names", () => {
  it.each([
    [[], "0 translated", ""],
    [["done", "done", "failed"], "2 translated · 1 failed", "2 of 3 ready · 1 failed"],
    [["done", "waiting", "waiting"], "1 translated · 2 not started", "1 of 3 ready · 2 waiting"],
    [
      ["done", "working", "waiting", "failed"],
      "1 translated · 1 failed · 2 not started",
      "1 of 4 ready · working on r1 · 1 failed",
    ],
  ] as [BatchRowState[], string, string][])("%j", (states, summary, headline) => {
    const rows = states.map((s, i) => row(`r${i}`, s));
    expect(batchSummary(rows)).toBe(summary);
    expect(batchHeadline(rows)).toBe(headline);
  });

  it.each([
    ["sign.PNG", "spa_Latn", "sign.es.txt"],
    ["scan.2024.tiff", "fra_Latn", "scan.2024.fr.txt"],
    ["noext", "spa_Latn", "noext.es.txt"],
    ["photo.png", "xyz_Abcd", "photo.xyz.txt"],
  ])("a picture %s into %s is written as %s", (name, target, out) => {
    expect(pictureOutputName(name, target)).toBe(out);
  });

  it.each([
    [
      ["a.docx", "b.png", "c.heic", "d.zip"],
      2,
      "2 other files ignored — not a document or a picture. c.heic: this picture format cannot be opened by the system recogniser — export it as JPG or PNG first.",
    ],
    [
      ["d.zip"],
      0,
      "None of those 1 file is something this app translates. It takes .docx, .pptx, .xlsx, .epub, .xlf, .xliff, .rtf, .srt, .vtt, .txt, .md, .csv and pictures.",
    ],
    [["a.txt", "b.exe"], 1, "1 other file ignored — not a document or a picture."],
    [["a.srt", "B.JPG"], 2, ""],
  ])("taking %j", (names, rows, message) => {
    const intake = intakeFiles(names.map((n) => new File([""], n)));
    expect(intake.taken.length).toBe(rows);
    expect(intake.message).toBe(message);
  });

  // Files of these sizes are never read: only their size is looked at.
  const sized = (name: string, size: number) => {
    const file = new File([""], name);
    Object.defineProperty(file, "size", { value: size });
    return file;
  };
  const MB = 1024 * 1024;
  it.each([
    [
      [["log.txt", 16 * MB + 1]],
      0,
      '"log.txt" is 16.1 MB: too large to translate here. A .txt file can be at most 16 MB; split it into smaller files.',
    ],
    [[["log.txt", 16 * MB - 1024]], 1, ""],
    [
      [
        ["scan.TIFF", 32 * MB + 1],
        ["a.docx", 1000],
      ],
      1,
      '"scan.TIFF" is 32.1 MB: too large to translate here. A .tiff file can be at most 32 MB; save it smaller (as JPEG, or at a lower resolution) first.',
    ],
    [
      [
        ["report.docx", 40 * MB],
        ["d.zip", 10],
      ],
      0,
      '1 other file ignored — not a document or a picture. "report.docx" is 40.0 MB: too large to translate here. A .docx file can be at most 16 MB; split it into smaller files.',
    ],
  ] as [[string, number][], number, string][])(
    "turning down by size %j",
    (files, rows, message) => {
      const intake = intakeFiles(files.map(([n, size]) => sized(n, size)));
      expect(intake.taken.length).toBe(rows);
      expect(intake.message).toBe(message);
    },
  );

  it("keeps at most three reasons", () => {
    const names = ["a.heic", "b.heif", "c.avif", "d.psd"].map((n) => new File([""], n));
    expect(intakeFiles(names).message.match(/cannot be opened/g)).toHaveLength(3);
  });
});

function openView(
  opts: {
    openFolder?: (folder: string) => Promise<string>;
    readFolderFile?: (file: DroppedFile) => Promise<File>;
    clock?: Clock;
  } = {},
) {
  const panel = freshPanel();
  BATCH_VIEW_HTML(panel);
  const engine = fakeEngine();
  const { options } = fakeViewOptions(engine);
  if (opts.clock) options.services.clock = opts.clock;
  const writes: BatchWriteRequest[] = [];
  const files = new Set<string>();
  const bridge = {
    batchOpenFolder: vi.fn(
      opts.openFolder ?? ((f: string) => Promise.resolve(`/home/u/Batch/${f}`)),
    ),
    // As the desktop side does: a name already taken gets a number, unless the write is a
    // correction of a file written before.
    batchWrite: vi.fn((req: BatchWriteRequest) => {
      writes.push(req);
      let name = req.name;
      for (let n = 2; !req.replace && files.has(`${req.folder}/${name}`); n++) {
        name = req.name.replace(/(\.[^.]*)?$/, ` (${n})$1`);
      }
      files.add(`${req.folder}/${name}`);
      return Promise.resolve(`/home/u/Batch/${req.folder}/${name}`);
    }),
    batchReveal: vi.fn(() => Promise.resolve(null)),
    ocrFile: vi.fn(() => Promise.resolve("First line.\nSecond line.\nThird line.")),
  };
  options.services.commands = bridge as unknown as Commands;
  const view = initBatchView(panel, options, {
    readPicture: () => Promise.resolve("UE5H"),
    log: () => undefined,
    ...(opts.readFolderFile ? { readFolderFile: opts.readFolderFile } : {}),
  });
  const add = (...files: File[]) => {
    const input = $<HTMLInputElement>("batch-files");
    Object.defineProperty(input, "files", { value: files, configurable: true });
    input.dispatchEvent(new Event("change"));
  };
  const idle = () => vi.waitFor(() => expect(button("batch-cancel").hidden).toBe(true));
  const finished = async () => {
    await vi.waitFor(() => expect(text("batch-status")).toContain("→"));
    await idle();
  };
  return { view, engine, bridge, writes, add, finished, idle };
}

/** A row translated into Spanish, then one into French: two output folders. */
async function intoTwoFolders({ add, finished, writes }: ReturnType<typeof openView>) {
  add(lines("es.txt", 1));
  await finished();
  $<HTMLSelectElement>("batch-to").value = "fra_Latn";
  add(lines("fr.txt", 1));
  await vi.waitFor(() => expect(writes).toHaveLength(2));
  await finished();
}

const rowTexts = () =>
  [...$("batch-list").querySelectorAll(".batch-row")].map((li) => [
    li.querySelector(".batch-name")!.firstChild!.textContent,
    li.querySelector(".batch-state")!.textContent,
  ]);
const rowButton = (label: string) =>
  document.querySelector<HTMLButtonElement>(
    `#batch-list button[aria-label="${CSS.escape(label)}"]`,
  )!;

describe("the Batch tab", () => {
  it("offers every document and picture kind in its file input", () => {
    openView();
    expect($("batch-files").getAttribute("accept")).toBe(BATCH_ACCEPT);
    expect(BATCH_ACCEPT).toContain(".docx,");
    expect(BATCH_ACCEPT).toContain(".png,");
  });

  it("translates documents and pictures in order into one output folder", async () => {
    const { add, writes, finished, bridge } = openView();
    add(lines("notes.txt", 2), new File(["PNG"], "sign.png"), new File([""], "d.zip"));
    expect(text("batch-error")).toBe("1 other file ignored — not a document or a picture.");
    await finished();
    expect(bridge.batchOpenFolder).toHaveBeenCalledWith("Pelundra.es");
    expect(writes).toEqual([
      { folder: "Pelundra.es", name: "notes.es.txt", text: "«Line 1.»\n«Line 2.»\n" },
      {
        folder: "Pelundra.es",
        name: "sign.es.txt",
        text: "First line.\n«First line.»\n\nSecond line.\n«Second line.»\n\nThird line.\n«Third line.»\n",
      },
    ]);
    expect(rowTexts()).toEqual([
      ["notes.txt", "notes.es.txt"],
      ["sign.png", "sign.es.txt"],
    ]);
    expect(text("batch-status")).toBe("2 translated → /home/u/Batch/Pelundra.es");
    expect(text("batch-filename")).toBe("2 of 2 ready");
    expect(button("batch-saveall").hidden).toBe(false);
    button("batch-saveall").click();
    expect(bridge.batchReveal).toHaveBeenCalledWith("Pelundra.es");
  });

  it("shows hostile file names as text and writes them only as the name of one file", async () => {
    const { add, writes, finished } = openView();
    const names = ["<img src=x onerror=alert(1)>.txt", "../../etc/passwd.txt"];
    add(...names.map((n) => lines(n, 1)));
    await finished();
    expect(document.querySelector("img")).toBeNull();
    expect(rowTexts().map(([name]) => name)).toEqual(names);
    // The folder and the name travel apart; the desktop side makes each one path component.
    expect(writes.map((w) => [w.folder, w.name])).toEqual([
      ["Pelundra.es", "<img src=x onerror=alert(1)>.es.txt"],
      ["Pelundra.es", "../../etc/passwd.es.txt"],
    ]);
    rowButton(`Edit the translation of ${names[0]}`).click();
    const dialog = document.querySelector(".batch-editor__box")!;
    expect(dialog.getAttribute("aria-label")).toBe(`Edit the translation of ${names[0]}`);
    expect(dialog.querySelector("h3")!.textContent).toBe("<img src=x onerror=alert(1)>.es.txt");
    expect(document.querySelector("img")).toBeNull();
  });

  it("keeps the name each row's file really got, and corrects that file", async () => {
    const { add, writes, finished } = openView();
    add(lines("report.txt", 1, "One"), lines("report.txt", 1, "Two"));
    await finished();
    expect(writes.map((w) => [w.name, w.replace])).toEqual([
      ["report.es.txt", undefined],
      ["report.es.txt", undefined],
    ]);
    expect(rowTexts()).toEqual([
      ["report.txt", "report.es.txt"],
      ["report.txt", "report.es (2).txt"],
    ]);
    const edits = '#batch-list button[aria-label="Edit the translation of report.txt"]';
    document.querySelectorAll<HTMLButtonElement>(edits)[1]!.click();
    expect(document.querySelector(".batch-editor h3")!.textContent).toBe("report.es (2).txt");
    document.querySelector<HTMLTextAreaElement>(".batch-editor__text")!.value = "Zwei.\n";
    saveCorrection();
    await vi.waitFor(() => expect(document.querySelector(".batch-editor")).toBeNull());
    expect(writes.at(-1)).toEqual({
      folder: "Pelundra.es",
      name: "report.es (2).txt",
      text: "Zwei.\n",
      replace: true,
    });
    expect(rowTexts()[1]).toEqual(["report.txt", "report.es (2).txt — edited"]);
  });

  it("writes a UTF-16 text as UTF-16, its correction too, and says when an encoding was a guess", async () => {
    const { add, writes, finished } = openView();
    // Written by iconv (tests/fixtures/encodings/make-fixtures).
    const fixture = (name: string) =>
      new File(
        [readFileSync(`${import.meta.dirname}/../../../tests/fixtures/encodings/${name}`)],
        name,
      );
    add(fixture("fr.utf-16be.txt"), fixture("ru.koi8-r.txt"));
    await finished();
    const utf16 = (bytes: number[] | undefined) =>
      new TextDecoder("utf-16be", { fatal: true, ignoreBOM: true }).decode(
        new Uint8Array(bytes ?? []),
      );
    expect(writes[0]!.text).toBeUndefined();
    expect(utf16(writes[0]!.bytes)).toMatch(/^\uFEFF«Où est passée la clé \?»\n/);
    expect(writes[1]!.text).toMatch(/^«Привет, мир!»\n/);
    expect(rowTexts()).toEqual([
      ["fr.utf-16be.txt", "fr.utf-16be.es.txt"],
      [
        "ru.koi8-r.txt",
        "ru.koi8-r.es.txt — Its text was read as KOI8-R: the file does not say its encoding. If letters look wrong, save it as UTF-8 and translate it again.",
      ],
    ]);

    rowButton("Edit the translation of fr.utf-16be.txt").click();
    const area = document.querySelector<HTMLTextAreaElement>(".batch-editor__text")!;
    expect(area.value).toMatch(/^\uFEFF«Où est passée la clé \?»\n/);
    area.value = "\uFEFFOù est la clé ?\n";
    saveCorrection();
    await vi.waitFor(() => expect(document.querySelector(".batch-editor")).toBeNull());
    expect(writes.at(-1)!.text).toBeUndefined();
    expect(utf16(writes.at(-1)!.bytes)).toBe("\uFEFFOù est la clé ?\n");
  });

  it("shows a new run in the status line, not the summary of the one before", async () => {
    const { add, engine, finished } = openView();
    add(lines("first.txt", 1));
    await finished();
    expect(text("batch-status")).toBe("1 translated → /home/u/Batch/Pelundra.es");
    $<HTMLSelectElement>("batch-to").value = "fra_Latn";
    engine.hold(() => true);
    add(lines("second.txt", 1));
    await vi.waitFor(() => expect(engine.held).toHaveLength(1));
    expect(text("batch-status")).toBe("Translating into /home/u/Batch/Pelundra.fr…");
    engine.held[0]!.answer();
    await vi.waitFor(() =>
      expect(text("batch-status")).toBe("2 translated → /home/u/Batch/Pelundra.fr"),
    );
  });

  it("keeps a name free when its write failed, so the retried row gets it", async () => {
    const { add, bridge, writes, finished } = openView();
    bridge.batchWrite.mockRejectedValueOnce(new Error("could not write notes.es.txt: disk full"));
    add(lines("notes.txt", 1));
    await finished();
    expect(rowTexts()).toEqual([["notes.txt", "could not write notes.es.txt: disk full"]]);
    rowButton("Retry notes.txt").click();
    button("batch-run").click();
    await vi.waitFor(() => expect(rowTexts()).toEqual([["notes.txt", "notes.es.txt"]]));
    expect(writes.map((w) => w.name)).toEqual(["notes.es.txt"]);
  });

  it.each([
    [new Error("engine gave up"), "engine gave up"],
    ["translation timed out", "the translation engine did not answer in time; try again"],
  ])(
    "goes on after a failing row (%s), keeps its note, and Retry brings it back",
    async (error, note) => {
      const { add, engine, writes, finished } = openView();
      engine.failOn((t) => t.startsWith("Bad"), error);
      add(lines("bad.txt", 1, "Bad"), lines("good.txt", 1));
      await finished();
      expect(rowTexts()).toEqual([
        ["bad.txt", note],
        ["good.txt", "good.es.txt"],
      ]);
      expect(writes.map((w) => w.name)).toEqual(["good.es.txt"]);
      expect(text("batch-status")).toBe("1 translated · 1 failed → /home/u/Batch/Pelundra.es");
      expect(button("batch-run").disabled).toBe(true);
      rowButton("Retry bad.txt").click();
      expect(rowTexts()[0]).toEqual(["bad.txt", "Waiting its turn"]);
      expect(button("batch-run").disabled).toBe(false);
      expect(text("batch-run")).toBe("Continue");
    },
  );

  it.each([
    [
      "",
      "No readable text was found in this picture. Photograph the text straight on, filling the frame, in even light.",
    ],
    [null, "x".repeat(160)],
  ])("fails a picture row with a readable note (%j)", async (answer, note) => {
    const { add, bridge, finished } = openView();
    if (answer === null) bridge.ocrFile.mockRejectedValue(new Error("x".repeat(300)));
    else bridge.ocrFile.mockResolvedValue(answer);
    add(new File(["PNG"], "blank.png"));
    await finished();
    expect(rowTexts()).toEqual([["blank.png", note]]);
  });

  it("Stop puts the working row back with how far it got; Continue starts it over", async () => {
    const { add, engine, idle, writes } = openView();
    engine.hold((t) => t === "Line 10.");
    add(lines("long.txt", 12));
    await vi.waitFor(() => expect(engine.held).toHaveLength(1));
    button("batch-cancel").click();
    await idle();
    expect(rowTexts()).toEqual([
      ["long.txt", "Stopped · 8 of 12 parts done — Continue starts this file over"],
    ]);
    expect(text("batch-status")).toBe(
      "Stopped — 0 translated · 1 not started. Finished files are in /home/u/Batch/Pelundra.es.",
    );
    expect(text("batch-run")).toBe("Translate the rows");
    engine.hold(() => false);
    engine.sent.length = 0;
    button("batch-run").click();
    await vi.waitFor(() => expect(writes).toHaveLength(1));
    expect(engine.sent[0]).toBe("Line 1.");
  });

  it("estimates the time left from each part, though the parts are told finished eight at a time", async () => {
    const time = manualClock();
    const { add, engine, idle } = openView({ clock: time.clock });
    // One second a part: 24 of 40 done after 24 s, so 16 s are left.
    takesTime(engine, time.advance, 1000);
    engine.hold((t) => t === "Line 25.");
    add(lines("long.txt", 40));
    await vi.waitFor(() => expect(engine.held).toHaveLength(1));
    const status = () => document.querySelector(".batch-run")!;
    expect(status().querySelector(".cm-run__headline")!.textContent).toBe(
      "Translating part 25 of 40",
    );
    expect(status().querySelector(".cm-run__detail")!.textContent).toBe(
      "24 done · less than a minute left",
    );
    button("batch-cancel").click();
    engine.held[0]!.answer();
    await idle();
  });

  it("turns down a file too large to read, picked or handed over from another application, and makes no row", async () => {
    const { add, bridge } = openView();
    const big = new File([""], "server.log.txt");
    Object.defineProperty(big, "size", { value: 300 * 1024 * 1024 });
    const read = vi.spyOn(big, "arrayBuffer");
    add(big);
    const line =
      '"server.log.txt" is 300.0 MB: too large to translate here. A .txt file can be at most 16 MB; split it into smaller files.';
    expect(text("batch-error")).toBe(line);

    // Dropped from a file manager on the drop zone's text: the tab says it, not another tab.
    const refused = new CustomEvent(TOO_LARGE_DROP, {
      bubbles: true,
      cancelable: true,
      detail: { name: "notes.md", size: 20 * 1024 * 1024 },
    });
    expect($("batch-hint").dispatchEvent(refused)).toBe(false);
    expect(text("batch-error")).toBe(
      '"notes.md" is 20.0 MB: too large to translate here. A .md file can be at most 16 MB; split it into smaller files.',
    );
    expect(rowTexts()).toEqual([]);
    expect(read).not.toHaveBeenCalled();
    expect(bridge.batchOpenFolder).not.toHaveBeenCalled();
  });

  it("changes no row when the output folder cannot be made", async () => {
    const { add, writes } = openView({ openFolder: () => Promise.reject(new Error("disk full")) });
    add(lines("a.txt", 1));
    await vi.waitFor(() =>
      expect(text("batch-error")).toBe("Could not create the output folder: disk full"),
    );
    expect(rowTexts()).toEqual([["a.txt", "Waiting its turn"]]);
    expect(writes).toEqual([]);
    expect(button("batch-run").disabled).toBe(false);
  });

  it.each([
    {
      when: "as the run begins",
      fails: (open: number) => open === 1,
      rows: [
        ["a.txt", "Waiting its turn"],
        ["b.txt", "Waiting its turn"],
      ],
      sent: [],
      line: "The disk is full: there is no room for the translations in /home/u/Batch/Pelundra.es. Free some space on it, then press “Translate the rows”.",
    },
    {
      when: "before the second row",
      fails: (open: number) => open === 2,
      rows: [
        ["a.txt", "a.es.txt"],
        ["b.txt", "Waiting its turn"],
      ],
      sent: ["A 1."],
      line: "The disk is full: there is no room for the translations in /home/u/Batch/Pelundra.es. Free some space on it, then press “Continue”.",
    },
  ])(
    "says in words that the disk is full $when, translates nothing in vain, and goes on once there is room",
    async ({ fails, rows, sent, line }) => {
      let full = true;
      let opens = 0;
      const { add, engine, finished, idle } = openView({
        openFolder: (f) =>
          ++opens && full && fails(opens)
            ? Promise.reject(`the disk is full: /home/u/Batch/${f}`)
            : Promise.resolve(`/home/u/Batch/${f}`),
      });
      add(lines("a.txt", 1, "A"), lines("b.txt", 1, "B"));
      await vi.waitFor(() => expect(text("batch-error")).toBe(line));
      await idle();
      expect(rowTexts()).toEqual(rows);
      expect(engine.sent).toEqual(sent);
      expect(button("batch-run").disabled).toBe(false);

      full = false;
      button("batch-run").click();
      await finished();
      expect(rowTexts()).toEqual([
        ["a.txt", "a.es.txt"],
        ["b.txt", "b.es.txt"],
      ]);
      expect(text("batch-error")).toBe("");
    },
  );

  it("puts a row whose output the folder would not take back in the queue and stops there", async () => {
    const { add, bridge, engine, idle } = openView();
    bridge.batchWrite.mockImplementationOnce(() =>
      Promise.reject("not writable: /home/u/Batch/Pelundra.es"),
    );
    add(lines("a.txt", 1, "A"), lines("b.txt", 1, "B"));
    await vi.waitFor(() =>
      expect(text("batch-error")).toBe(
        "Pelundra cannot write to /home/u/Batch/Pelundra.es: the folder or its disk is read-only, or belongs to another user. Make it writable, then press “Translate the rows”.",
      ),
    );
    await idle();
    expect(rowTexts()).toEqual([
      ["a.txt", "Translated, but not written: the folder cannot be written"],
      ["b.txt", "Waiting its turn"],
    ]);
    expect(engine.sent).toEqual(["A 1."]);
  });

  it("names the output folder after the first folder added", async () => {
    const { bridge, finished } = openView();
    const file = lines("q1.txt", 1);
    Object.defineProperty(file, "webkitRelativePath", { value: "Reports/q1.txt" });
    const input = $<HTMLInputElement>("batch-folder");
    Object.defineProperty(input, "files", { value: [file], configurable: true });
    input.dispatchEvent(new Event("change"));
    await finished();
    expect(bridge.batchOpenFolder).toHaveBeenCalledWith("Reports.es");
  });

  it("moves waiting rows only past waiting rows", async () => {
    const { add, engine } = openView();
    engine.hold(() => true);
    add(lines("a.txt", 1), lines("b.txt", 1), lines("c.txt", 1));
    await vi.waitFor(() => expect(engine.held).toHaveLength(1));
    expect(rowButton("Move b.txt up").disabled).toBe(true);
    expect(rowButton("Move c.txt down").disabled).toBe(true);
    rowButton("Move b.txt down").click();
    expect(rowTexts().map(([n]) => n)).toEqual(["a.txt", "c.txt", "b.txt"]);
    expect(rowButton("Remove a.txt")).toBeNull();
    rowButton("Remove b.txt").click();
    expect(rowTexts().map(([n]) => n)).toEqual(["a.txt", "c.txt"]);
  });

  it("writes a correction into the row's own folder after a later run into another", async () => {
    const view = openView();
    const { bridge, writes } = view;
    await intoTwoFolders(view);
    rowButton("Open the folder holding es.txt").click();
    expect(bridge.batchReveal).toHaveBeenLastCalledWith("Pelundra.es");

    rowButton("Edit the translation of es.txt").click();
    const area = document.querySelector<HTMLTextAreaElement>(".batch-editor__text")!;
    expect(area.value).toBe("«Line 1.»\n");
    area.value = "Línea 1.\n";
    bridge.batchWrite.mockRejectedValueOnce(new Error("read-only"));
    saveCorrection();
    await vi.waitFor(() =>
      expect(text("batch-error")).toBe("Could not save your correction: read-only"),
    );
    expect(document.querySelector(".batch-editor")).not.toBeNull();
    saveCorrection();
    await vi.waitFor(() => expect(document.querySelector(".batch-editor")).toBeNull());
    expect(writes.at(-1)).toEqual({
      folder: "Pelundra.es",
      name: "es.es.txt",
      text: "Línea 1.\n",
      replace: true,
    });
    expect(rowTexts()[0]).toEqual(["es.txt", "es.es.txt — edited"]);
    // The row was drawn again: its new Edit button has the focus the dialog had.
    expect(document.activeElement).toBe(rowButton("Edit the translation of es.txt"));

    rowButton("Edit the translation of es.txt").focus();
    rowButton("Edit the translation of es.txt").click();
    const again = document.querySelector<HTMLTextAreaElement>(".batch-editor__text")!;
    expect(again.value).toBe("Línea 1.\n");
    expect(document.activeElement).toBe(again);
    again.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
    expect(document.querySelector(".batch-editor")).toBeNull();
    expect(document.activeElement).toBe(rowButton("Edit the translation of es.txt"));
  });

  it("says where the files are when no file manager opens their folder, once the opener gives up", async () => {
    const view = openView();
    const { bridge } = view;
    await intoTwoFolders(view);
    const noteShown = () => ($("batch-note").hidden ? "" : text("batch-note-text"));

    // The opener takes its time before it fails: nothing is said until it has ended.
    const opener = deferred<null>();
    bridge.batchReveal.mockReturnValueOnce(opener.promise);
    rowButton("Open the folder holding es.txt").click();
    await Promise.resolve();
    expect(noteShown()).toBe("");
    opener.reject("could not open the folder: xdg-open ended with exit status 3");
    await vi.waitFor(() =>
      expect(noteShown()).toBe(
        "No file manager opened the folder. The translated files are in /home/u/Batch/Pelundra.es.",
      ),
    );
    // Not in the error line above the rows.
    expect($("batch-error").hidden).toBe(true);
    bridge.batchReveal.mockRejectedValue(
      "could not open the folder: xdg-open ended with exit status 3",
    );
    button("batch-saveall").click();
    await vi.waitFor(() =>
      expect(noteShown()).toBe(
        "No file manager opened the folder. The translated files are in /home/u/Batch/Pelundra.fr.",
      ),
    );
    $("batch-note-close").click();
    expect(noteShown()).toBe("");
    // Once a file manager opens it, the line about it goes.
    button("batch-saveall").click();
    await vi.waitFor(() => expect(noteShown()).not.toBe(""));
    bridge.batchReveal.mockResolvedValue(null);
    button("batch-saveall").click();
    await vi.waitFor(() => expect(noteShown()).toBe(""));
    expect(bridge.batchReveal.mock.calls).toEqual([
      ["Pelundra.es"],
      ["Pelundra.fr"],
      ["Pelundra.fr"],
      ["Pelundra.fr"],
    ]);
  });

  it("Clear ready removes the done rows", async () => {
    const { add, finished } = openView();
    add(lines("a.txt", 1));
    await finished();
    button("batch-clear").click();
    expect(rowTexts()).toEqual([]);
    expect(text("batch-filename")).toBe("Add files — or drop them here");
  });
});

describe("a folder's files", () => {
  const handed = (path: string, size = 20): DroppedFile => ({
    url: `pelundra://localhost/dropped/${path}`,
    name: path.split("/").at(-1)!,
    size,
    type: "",
    path,
  });

  it.each([
    {
      what: "of several kinds",
      files: [handed("Reports/a.txt"), handed("Reports/big.txt", 17 * 1024 * 1024)],
      more: [handed("Reports/old/b.md"), handed("Reports/photos.zip")],
      left: 0,
      rows: ["a.txt", "b.md"],
      error:
        '1 other file ignored — not a document or a picture. "big.txt" is 17.0 MB: too large to translate here. A .txt file can be at most 16 MB; split it into smaller files.',
    },
    {
      what: "past the number taken from one folder",
      files: [handed("Reports/a.txt")],
      more: [],
      left: 5,
      rows: ["a.txt"],
      error: "5 more files of that folder left out — add its subfolders one by one.",
    },
    {
      what: "of an empty folder",
      files: [],
      more: [],
      left: 0,
      rows: [],
      error: "That folder holds no files.",
    },
  ])("are sorted before any is read, the ones taken are read: $what", async (c) => {
    const read = vi.fn((f: DroppedFile) =>
      Promise.resolve(new File([`Text of ${f.name}.`], f.name)),
    );
    const { view, bridge, finished } = openView({ readFolderFile: read });
    view.acceptFolder!({ files: [...c.files, ...c.more], left: c.left });
    if (c.rows.length > 0) await finished();
    else await vi.waitFor(() => expect(text("batch-error")).toBe(c.error));
    expect(read.mock.calls.map(([f]) => f.name)).toEqual(c.rows);
    expect(
      [...document.querySelectorAll("#batch-list .batch-name")].map(
        (n) => n.firstChild!.textContent,
      ),
    ).toEqual(c.rows);
    expect(text("batch-error")).toBe(c.error);
    if (c.rows.length > 0) expect(bridge.batchOpenFolder).toHaveBeenCalledWith("Reports.es");
  });
});
