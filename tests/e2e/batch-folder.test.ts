// A folder added to the Batch tab, through "Add a folder" and the system's folder chooser driven
// by keys, and dropped from a file manager with the real pointer: its documents and pictures,
// subfolders included, become rows; what it cannot take is said; the output folder takes the
// folder's name.
import {
  copyFileSync,
  mkdirSync,
  mkdtempSync,
  readdirSync,
  symlinkSync,
  truncateSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { dragFileTo, pressKeys, windowGeometry } from "./desktop-session";
import { removeHome, startApp, type AppHandle } from "./harness";
import { standInEngine } from "./stand-in";
import { until } from "./wait";
import { execFile } from "node:child_process";
import { promisify } from "node:util";

const run = promisify(execFile);
const DOCS = join(import.meta.dirname, "../fixtures/docs");
const FORMATS = join(import.meta.dirname, "../support/fixtures/formats");
const PICTURES = join(import.meta.dirname, "../support/fixtures/ocr");

const ROWS = `return [...document.querySelectorAll("#batch-list .batch-row")].map((li) => [
  li.querySelector(".batch-name").firstChild.textContent, li.querySelector(".batch-state").textContent])`;

/**
 * A folder as a person keeps one: a document, another in a subfolder, a picture, an archive
 * (a kind the tab does not take) and a text file past the size limit (sparse: nothing of it is
 * written, and nothing of it may be read).
 */
function makeFolder(parent: string, name: string): string {
  const folder = join(parent, name);
  mkdirSync(join(folder, "minutes"), { recursive: true });
  copyFileSync(join(DOCS, "letter.docx"), join(folder, "letter.docx"));
  copyFileSync(join(FORMATS, "talk.srt"), join(folder, "minutes", "talk.srt"));
  copyFileSync(join(PICTURES, "two_lines.png"), join(folder, "scan.png"));
  writeFileSync(join(folder, "photos.zip"), "PK\x05\x06" + "\0".repeat(18));
  writeFileSync(join(folder, "huge.txt"), "");
  truncateSync(join(folder, "huge.txt"), 17 * 1024 * 1024);
  return folder;
}

const LEFT_OUT =
  '1 other file ignored — not a document or a picture. "huge.txt" is 17.0 MB: too large to translate here. A .txt file can be at most 16 MB; split it into smaller files.';

describe("a folder on the Batch tab", () => {
  const engine = standInEngine();
  const files = mkdtempSync(join(tmpdir(), "pelundra-batch-folders-"));
  let app: AppHandle;

  beforeAll(async () => {
    app = await startApp({ env: engine.env });
    await app.waitFor(`return document.getElementById("main-ui").classList.contains("visible")`);
    await app.click("#tab-batch");
  });
  afterAll(async () => {
    await app?.dispose();
    engine.remove();
    removeHome(files);
  });

  const finished = (rows: number) =>
    app.waitFor<string>(
      `const t = document.getElementById("batch-status").textContent;
       return t.startsWith("${rows} translated") && t;`,
      90_000,
    );

  // Drags path from a file manager onto the middle of the tab's drop zone, with the real pointer.
  const dropOnBatch = async (path: string) => {
    const win = await windowGeometry(app.pid);
    const at = await app.execute<{ x: number; y: number }>(
      `const r = document.getElementById("batch-drop").getBoundingClientRect();
       return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`,
    );
    return dragFileTo(path, win.x + at.x, win.y + at.y);
  };

  it("adds a chosen folder's files, subfolders included, and names the output after it", async () => {
    // The chooser opens in the home folder, where the person types the folder's name.
    makeFolder(app.home, "Quarterly");
    await app.click("#batch-addfolder");
    // The system's folder chooser, over the main window.
    let dialog = "";
    const shown = await until(async () => {
      const found = await run("xdotool", [
        "search",
        "--onlyvisible",
        "--name",
        "^Add a folder$",
      ]).catch(() => ({ stdout: "" }));
      dialog = found.stdout.trim().split("\n")[0] ?? "";
      return dialog !== "";
    });
    expect(shown).toBe(true);
    await run("xdotool", ["windowactivate", "--sync", dialog]).catch(() => undefined);
    // The folder's row, first in the list, then the chooser's Add button by its mnemonic.
    await pressKeys("Home");
    await pressKeys("alt+a");

    const status = await finished(3);
    expect(status).toBe(`3 translated → ${join(app.home, "Pelundra", "Quarterly.es")}`);
    expect(await app.execute(ROWS)).toEqual([
      ["letter.docx", "letter.es.docx"],
      ["talk.srt", "talk.es.srt"],
      ["scan.png", "scan.es.txt"],
    ]);
    expect(await app.text("#batch-error")).toBe(LEFT_OUT);
    expect(readdirSync(join(app.home, "Pelundra", "Quarterly.es")).sort()).toEqual([
      "letter.es.docx",
      "scan.es.txt",
      "talk.es.srt",
    ]);
    await app.screenshot("batch-folder-added");
  });

  it("adds a folder dropped from a file manager the same way", async () => {
    const folder = makeFolder(files, "Dropped");
    expect(await dropOnBatch(folder)).toBe(true);
    await finished(6);
    expect((await app.execute<string[][]>(ROWS)).slice(3)).toEqual([
      ["letter.docx", "letter.es (2).docx"],
      ["talk.srt", "talk.es (2).srt"],
      ["scan.png", "scan.es (2).txt"],
    ]);
    // The output folder was named by the first folder; a second one does not change it.
    expect(await app.text("#batch-status")).toBe(
      `6 translated → ${join(app.home, "Pelundra", "Quarterly.es")}`,
    );
    expect(await app.text("#batch-error")).toBe(LEFT_OUT);
  });

  it("adds a folder dropped through a link to it, but follows no link inside", async () => {
    // A folder kept elsewhere and at hand through a link, which holds a link back up.
    const folder = makeFolder(files, "Elsewhere");
    symlinkSync(files, join(folder, "up"));
    const link = join(files, "Linked");
    symlinkSync(folder, link);
    expect(await dropOnBatch(link)).toBe(true);
    await finished(9);
    expect((await app.execute<string[][]>(ROWS)).slice(6)).toEqual([
      ["letter.docx", "letter.es (3).docx"],
      ["talk.srt", "talk.es (3).srt"],
      ["scan.png", "scan.es (3).txt"],
    ]);
    expect(await app.text("#batch-error")).toBe(LEFT_OUT);
  });
});
