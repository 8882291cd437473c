// The Batch tab: a queue of documents and pictures translated one after another on this machine,
// each result written straight into an output folder under the batch root.
import type { DroppedFile, FolderFiles } from "../../desktop/commands";
import { readDroppedFile } from "../../desktop/dropped-files";
import { DOC_EXTENSIONS } from "../../formats/index";
import { isAbortError, throwIfAborted } from "../../pipeline/index";
import { PICTURE_EXTENSIONS } from "../../pictures/index";
import { el, replaceChildren } from "../../ui/dom";
import { errorMessage, errorReason } from "../../ui/errors";
import { fileFailureReason } from "../../ui/explain";
import type { TabView, ViewController, ViewOptions } from "../../ui/view";
import { RunTracker, renderRunStatus, type RunSnapshot } from "../../run/run-status";
import { fileRunParts, readAsBase64, runTranslator } from "../../ui/file-run";
import {
  batchFolderName,
  batchHeadline,
  batchSummary,
  EMPTY_FOLDER_TEXT,
  failureNote,
  folderLeftText,
  intakeFiles,
  kindLabel,
  lastSegment,
  newRowId,
  unwritableText,
  unwrittenNote,
  writtenForm,
  writtenNote,
  type BatchOutput,
  type BatchRow,
} from "./queue";
import { openBatchEditor } from "./editor";
import { translateRow } from "./row";
import { targetPicker, wireFilesPicker } from "../../ui/picker";
import { TOO_LARGE_DROP, tooLargeText, type TooLargeDrop } from "../../ui/size-limits";

const DROP_TEXT = "Add files — or drop them here";
const DROP_HINT =
  "Documents (" +
  DOC_EXTENSIONS.map((e) => "." + e).join(" ") +
  ") and pictures, as many as you like; each becomes a row, translated in order on this machine";
const MORE_HINT = "Drop more any time — new files join the end of the row.";
const DEFAULT_BASE = "Pelundra";
const REFRESH_MS = 1000;

/** The file input's accept list: every document and picture extension with a leading ".". */
export const BATCH_ACCEPT = [...DOC_EXTENSIONS, ...PICTURE_EXTENSIONS]
  .map((e) => "." + e)
  .join(",");

/** Builds the tab's markup into its panel. */
export function BATCH_VIEW_HTML(panel: HTMLElement): void {
  replaceChildren(
    panel,
    el("div", { class: "lang-row" }, targetPicker("batch-to", "Translate the rows into")),
    el(
      "div",
      {
        id: "batch-drop",
        class: "batch-drop",
        role: "button",
        tabindex: 0,
        "aria-label": "Add files to translate",
      },
      el("strong", { id: "batch-filename" }, DROP_TEXT),
      el("span", { id: "batch-hint" }, DROP_HINT),
    ),
    el("input", {
      id: "batch-files",
      type: "file",
      multiple: true,
      accept: BATCH_ACCEPT,
      hidden: true,
    }),
    el("input", {
      id: "batch-folder",
      type: "file",
      multiple: true,
      webkitdirectory: true,
      hidden: true,
    }),
    el(
      "div",
      { class: "action-row" },
      el("button", { id: "batch-addfolder" }, "Add a folder"),
      el("button", { id: "batch-run", disabled: true }, "Translate the rows"),
      el("button", { id: "batch-cancel", hidden: true }, "Stop"),
      el("button", { id: "batch-saveall", hidden: true }, "Open the folder"),
      el("button", { id: "batch-clear", hidden: true }, "Clear ready"),
    ),
    el("div", { id: "batch-status", role: "status", "aria-live": "polite" }),
    el("div", { id: "batch-error", class: "hint", role: "alert", hidden: true }),
    el("ol", { id: "batch-list", "aria-label": "Rows, in order" }),
    // Over the tab, not in its flow: a line that comes late must not move the rows under the
    // pointer.
    el(
      "div",
      { id: "batch-note", class: "batch-note", role: "alert", hidden: true },
      el("span", { id: "batch-note-text" }),
      el("button", { id: "batch-note-close", type: "button", "aria-label": "Dismiss" }, "×"),
    ),
  );
}

/** What the tab calls besides the shell's services; tests replace them. */
export interface BatchViewDeps {
  /** A picture's bytes as base64. */
  readPicture?: (file: Blob) => Promise<string>;
  /** A file of a folder, handed over by the desktop layer, as a File. */
  readFolderFile?: (file: DroppedFile) => Promise<File>;
  log?(...args: unknown[]): void;
}

/** What "Open the folder" says when nothing opened it. */
export const noFileManagerText = (path: string): string =>
  `No file manager opened the folder. The translated files are in ${path}.`;

interface LiveProgress {
  rowId: string;
  snapshot: RunSnapshot;
  unit: string;
}

/** Opens the tab over its markup in `panel`. */
export function initBatchView(
  panel: HTMLElement,
  options: ViewOptions,
  deps: BatchViewDeps = {},
): ViewController {
  const readPicture = deps.readPicture ?? readAsBase64;
  const readFolderFile = deps.readFolderFile ?? readDroppedFile;
  const log = deps.log ?? ((...args: unknown[]) => console.error(...args));
  const { commands, clock } = options.services;
  const markup = fileRunParts(panel, "batch", "batch-files");
  const { q, to, zone, hint, cancel, status, showError } = markup;
  const { fileName: title, input: filesInput, run: runButton } = markup;
  const folderInput = q<HTMLInputElement>("batch-folder");
  const openFolder = q<HTMLButtonElement>("batch-saveall");
  const clear = q<HTMLButtonElement>("batch-clear");
  const note = q("batch-note");
  const noteText = q("batch-note-text");
  const list = q("batch-list");

  let rows: BatchRow[] = [];
  let folderBase = DEFAULT_BASE;
  let folderName = "";
  let folderPath = "";
  // The full path of each output folder made, by its name.
  const folderPaths = new Map<string, string>();
  let controller: AbortController | null = null;
  let live: LiveProgress | null = null;
  // The working row's progress element, kept across redraws so its status block is reused.
  let progressEl: HTMLElement | null = null;

  const button = (text: string, label: string, onClick: () => void, disabled = false) => {
    const b = el("button", { type: "button", "aria-label": label, disabled }, text);
    b.addEventListener("click", onClick);
    return b;
  };

  const move = (i: number, j: number) => {
    const a = rows[i];
    const b = rows[j];
    if (!a || !b || a.state !== "waiting" || b.state !== "waiting") return;
    rows[i] = b;
    rows[j] = a;
    draw();
  };

  const rowActions = (row: BatchRow, i: number): HTMLElement => {
    const name = row.file.name;
    const actions = el("span", { class: "batch-row-actions" });
    if (row.state === "waiting") {
      actions.append(
        button("↑", `Move ${name} up`, () => move(i - 1, i), rows[i - 1]?.state !== "waiting"),
        button("↓", `Move ${name} down`, () => move(i, i + 1), rows[i + 1]?.state !== "waiting"),
      );
    }
    if (row.state === "failed") {
      actions.append(
        button("Retry", `Retry ${name}`, () => {
          row.state = "waiting";
          delete row.note;
          draw();
        }),
      );
    }
    if (row.state === "done" && row.output && "text" in row.output) {
      actions.append(button("Edit", `Edit the translation of ${name}`, () => edit(row)));
    }
    if (row.state === "done") {
      actions.append(
        button("Open the folder", `Open the folder holding ${name}`, () =>
          reveal(row.folder ?? folderName),
        ),
      );
    }
    if (row.state !== "working") {
      actions.append(
        button("Remove", `Remove ${name}`, () => {
          rows = rows.filter((r) => r !== row);
          draw();
        }),
      );
    }
    return actions;
  };

  const stateText = (row: BatchRow) =>
    row.note ??
    (row.state === "waiting" ? "Waiting its turn" : row.state === "working" ? "" : row.state);

  // Drawn rows by id with what they were drawn from: the one-second redraw while a row works
  // keeps every unchanged row's element, so a focused button keeps its focus.
  let drawn = new Map<string, { key: string; item: HTMLElement }>();

  function draw(): void {
    const next = new Map<string, { key: string; item: HTMLElement }>();
    const items = rows.map((row, i) => {
      const key = [
        i,
        row.state,
        row.note ?? "",
        row.output && "text" in row.output ? "text" : "",
        rows[i - 1]?.state ?? "",
        rows[i + 1]?.state ?? "",
      ].join("|");
      const before = drawn.get(row.id);
      const item =
        before?.key === key
          ? before.item
          : el(
              "li",
              { class: `batch-row is-${row.state}`, "data-row": row.id },
              el("span", { class: "batch-index" }, i + 1),
              el(
                "span",
                { class: "batch-name", title: row.file.name, dir: "auto" },
                row.file.name,
                el("small", { class: "batch-kind" }, kindLabel(row.kind)),
              ),
              el("span", { class: "batch-state" }, stateText(row)),
              rowActions(row, i),
            );
      if (row.state === "working") {
        progressEl ??= el("div", { class: "batch-run", hidden: true });
        if (live?.rowId === row.id) {
          renderRunStatus(progressEl, live.snapshot, {
            unit: live.unit,
            firstRun: false,
            planningLabel: row.kind === "picture" ? "Reading the picture" : "Reading the document",
          });
        }
        if (progressEl.parentElement !== item) item.append(progressEl);
      }
      next.set(row.id, { key, item });
      return item;
    });
    // Moving an element, even to where it is, takes the focus from it; only a change moves them.
    const same =
      items.length === list.children.length && items.every((item, i) => list.children[i] === item);
    if (!same) list.replaceChildren(...items);
    drawn = next;
    const headline = batchHeadline(rows);
    title.textContent = rows.length > 0 ? headline : DROP_TEXT;
    hint.textContent = rows.length > 0 ? MORE_HINT : DROP_HINT;
    if (!controller) {
      const waiting = rows.some((r) => r.state === "waiting");
      const done = rows.some((r) => r.state === "done");
      runButton.disabled = !waiting;
      runButton.textContent = runLabel();
      clear.hidden = !done;
      openFolder.hidden = !(folderName !== "" && done);
    }
  }

  // What the Run button reads while no run is going.
  const runLabel = () => {
    const waiting = rows.some((r) => r.state === "waiting");
    const finished = rows.some((r) => r.state === "done" || r.state === "failed");
    return waiting && finished ? "Continue" : "Translate the rows";
  };

  // The line for an output folder that could not be made or checked.
  const folderFailure = (message: string) =>
    unwritableText(message, runLabel()) ?? `Could not create the output folder: ${message}`;

  // `folder` is the name of the folder the files came from, when they did; `said` what the
  // addition left out, when it was told before the files were read.
  const addFiles = (files: readonly File[], folder?: string, said?: string) => {
    if (files.length === 0) return;
    showError("");
    const { taken, message } = intakeFiles(files);
    if (folder && folderBase === DEFAULT_BASE) folderBase = folder;
    for (const { file, kind } of taken) {
      rows.push({ id: newRowId(clock.now()), file, kind, state: "waiting" });
    }
    draw();
    showError(said ?? message);
    // The run started by an addition keeps the words about what the addition left out.
    if (taken.length > 0 && !controller) void run(false);
  };

  // A folder's files are handed over unread: they are sorted by name and size first, and only
  // those the queue takes are read.
  const addFolder = async (folder: FolderFiles) => {
    showError("");
    const { taken, message } = intakeFiles(folder.files);
    const left = folder.left > 0 ? folderLeftText(folder.left) : "";
    const said = (folder.files.length === 0 ? EMPTY_FOLDER_TEXT : message) + " " + left;
    if (taken.length === 0) {
      showError(said.trim());
      return;
    }
    const files: File[] = [];
    try {
      for (const { file } of taken) files.push(await readFolderFile(file));
    } catch (e) {
      log("[batch] a file of the folder could not be read:", errorReason(e));
      showError(`Could not read the folder: ${errorMessage(e)}`);
      return;
    }
    addFiles(files, folder.files[0]?.path?.split("/")[0], said.trim());
  };

  const chooseFolder = () => {
    commands.batchChooseFolder().then(
      (folder) => {
        if (folder) void addFolder(folder);
      },
      (e: unknown) => showError(`Could not open the folder chooser: ${errorMessage(e)}`),
    );
  };

  const write = (folder: string, name: string, output: BatchOutput) =>
    commands.batchWrite({
      folder,
      name,
      ...writtenForm(output),
    });

  async function run(clearError = true): Promise<void> {
    if (controller || !rows.some((r) => r.state === "waiting")) return;
    if (clearError) showError("");
    const target = to.value;
    const tier = options.tier();
    const folder = batchFolderName(folderBase, target);
    let path: string;
    try {
      path = await commands.batchOpenFolder(folder);
    } catch (e) {
      showError(folderFailure(errorMessage(e)));
      return;
    }
    // Rows may have been started by a second addition while the folder was being made.
    if (controller) return;
    folderName = folder;
    folderPath = path;
    folderPaths.set(folder, path);
    const ctl = new AbortController();
    const signal = ctl.signal;
    controller = ctl;
    runButton.disabled = true;
    cancel.hidden = false;
    openFolder.hidden = true;
    showNote("");
    // Why the run stopped before the rows left: the folder could no longer take files.
    let unwritable = "";
    // The last run's summary would read as this run's until it ends.
    status.textContent = `Translating into ${folderPath}…`;
    try {
      const translate = await runTranslator(options, { target, tier, signal });
      for (let first = true; ; first = false) {
        throwIfAborted(signal);
        const row = rows.find((r) => r.state === "waiting");
        if (!row) break;
        // The folder was checked as the run began; the disk may fill while it goes.
        if (!first) {
          const checked = await commands.batchOpenFolder(folder).then(
            () => "",
            (e: unknown) => errorMessage(e),
          );
          if (checked !== "") {
            unwritable = checked;
            break;
          }
        }
        row.state = "working";
        delete row.note;
        delete row.parts;
        const unit = row.kind === "picture" ? "line" : "part";
        const rowTracker = new RunTracker({ now: () => clock.now() });
        const unsubscribe = rowTracker.subscribe((snapshot) => {
          live = { rowId: row.id, snapshot, unit };
          draw();
        });
        const refresh = clock.setInterval(() => {
          live = { rowId: row.id, snapshot: rowTracker.snapshot(), unit };
          draw();
        }, REFRESH_MS);
        try {
          rowTracker.start(0);
          const output = await translateRow(row, rowTracker, {
            target,
            signal,
            translate,
            readPicture,
            recognize: (base64) => commands.ocrFile(base64),
          });
          // A write is let finish even after Stop: a file on disk belongs to a done row.
          // The native side decides the name the file really gets, a numbered one when the
          // name, once made safe, is taken: the row keeps that name for its corrections.
          const written = await write(folder, output.name, output).catch((e: unknown) => {
            const message = errorMessage(e);
            if (unwritableText(message, "") === null) throw e;
            return { unwritable: message };
          });
          if (typeof written !== "string") {
            // No row after it could be written either: it waits with them.
            unwritable = written.unwritable;
            row.state = "waiting";
            row.note = unwrittenNote(unwritable);
            rowTracker.finish("stopped");
            break;
          }
          row.output = { ...output, name: lastSegment(written) };
          row.folder = folder;
          row.note = writtenNote(lastSegment(written), output);
          row.state = "done";
          rowTracker.finish("done");
        } catch (e) {
          if (isAbortError(e)) {
            rowTracker.finish("stopped");
            stopRow(row);
            throw e;
          }
          row.state = "failed";
          console.error("[batch] file failed:", errorReason(e));
          row.note = failureNote(fileFailureReason(errorMessage(e)));
          rowTracker.finish("failed");
        } finally {
          clock.clearInterval(refresh);
          unsubscribe();
          live = null;
          progressEl = null;
          draw();
        }
      }
      status.textContent = `${batchSummary(rows)} → ${folderPath}`;
      if (unwritable !== "") showError(folderFailure(unwritable));
    } catch (e) {
      if (isAbortError(e)) {
        status.textContent = `Stopped — ${batchSummary(rows)}. Finished files are in ${folderPath}.`;
      } else {
        showError(`The run failed: ${errorMessage(e)}`);
      }
    } finally {
      controller = null;
      cancel.hidden = true;
      draw();
    }
  }

  // A stopped row waits again; its finished parts are not kept, so the next run starts it over.
  const stopRow = (row: BatchRow) => {
    row.state = "waiting";
    const parts = row.parts;
    if (parts && parts.done > 0) {
      row.note = `Stopped · ${parts.done} of ${parts.total} parts done — Continue starts this file over`;
    } else delete row.note;
  };

  // The note stands over the foot of the tab; the list ends with room for it, so that its last
  // row can still be scrolled out from under the note.
  const leaveRoomForNote = () => {
    if (note.hidden) list.style.removeProperty("margin-block-end");
    else list.style.marginBlockEnd = `calc(${note.offsetHeight}px + 2 * var(--cm-space-4))`;
  };
  if (typeof ResizeObserver === "function") new ResizeObserver(leaveRoomForNote).observe(note);
  const showNote = (text: string) => {
    noteText.textContent = text;
    note.hidden = text === "";
    leaveRoomForNote();
  };

  // Opening a folder that no file manager opens says so, and where the files are instead, once
  // the opener has given up, however long it took.
  const reveal = (folder: string) => {
    showNote("");
    commands.batchReveal(folder).catch((e: unknown) => {
      log("[batch] the folder did not open:", errorMessage(e));
      showNote(noFileManagerText(folderPaths.get(folder) ?? folder));
    });
  };

  const edit = (row: BatchRow) => {
    const output = row.output;
    if (!output || !("text" in output)) return;
    openBatchEditor({
      fileName: row.file.name,
      outputName: output.name,
      text: output.text,
      // A save draws the row again: its new Edit button stands where the old one was.
      returnFocus: () =>
        [...list.querySelectorAll<HTMLButtonElement>(`li[data-row="${row.id}"] button`)].find(
          (b) => b.textContent === "Edit",
        ) ?? zone,
      save: async (text) => {
        let written: string;
        try {
          const folder = row.folder ?? folderName;
          const form = writtenForm({ ...output, text });
          written = await commands.batchWrite({
            folder,
            name: output.name,
            ...form,
            replace: true,
          });
        } catch (e) {
          showError(`Could not save your correction: ${errorMessage(e)}`);
          return false;
        }
        const name = lastSegment(written);
        row.output = { ...output, name, text };
        row.note = `${name} — edited`;
        draw();
        return true;
      },
    });
  };

  wireFilesPicker(zone, filesInput, (files) => addFiles(files));
  // A file from another application too large to be read is turned down here, where it was
  // dropped, as one picked here would be.
  zone.addEventListener(TOO_LARGE_DROP, (e) => {
    e.preventDefault();
    const { name, size } = (e as CustomEvent<TooLargeDrop>).detail;
    showError(tooLargeText(name, size));
  });
  folderInput.addEventListener("change", () => {
    const files = [...(folderInput.files ?? [])];
    folderInput.value = "";
    addFiles(files, files[0]?.webkitRelativePath.split("/")[0]);
  });
  // The web view's own chooser would offer only files for the folder input: the system's folder
  // chooser is asked for instead.
  q("batch-addfolder").addEventListener("click", chooseFolder);
  q("batch-note-close").addEventListener("click", () => showNote(""));
  runButton.addEventListener("click", () => void run());
  cancel.addEventListener("click", () => controller?.abort());
  openFolder.addEventListener("click", () => {
    if (folderName) reveal(folderName);
  });
  clear.addEventListener("click", () => {
    rows = rows.filter((r) => r.state !== "done");
    draw();
  });

  return { accept: (file) => addFiles([file]), acceptFolder: (folder) => void addFolder(folder) };
}

/** The tab as the shell plugs it in. */
export const batchView: TabView = { template: BATCH_VIEW_HTML, init: initBatchView };
