// The Batch tab in the running application: a document, a subtitle file and a picture added one
// after another are translated in order by the stand-in engine and written into one folder under
// the batch root, which "Open the folder" hands to the desktop's opener.
import {
  chmodSync,
  copyFileSync,
  existsSync,
  mkdtempSync,
  readFileSync,
  readdirSync,
  rmSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { strFromU8, unzipSync } from "fflate";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { removeHome, startApp, type AppHandle } from "./harness";
import { dropFile } from "./page-files";
import { standInEngine } from "./stand-in";

const FIXTURES = join(import.meta.dirname, "../fixtures/docs");
const FORMATS = join(import.meta.dirname, "../support/fixtures/formats");
const PICTURES = join(import.meta.dirname, "../support/fixtures/ocr");

const ROWS = `return [...document.querySelectorAll("#batch-list .batch-row")].map((li) => [
  li.querySelector(".batch-name").firstChild.textContent, li.querySelector(".batch-state").textContent])`;

describe("the Batch tab", () => {
  const engine = standInEngine();
  // A stand-in xdg-open that records how many arguments it got and each one, one per line.
  // While the file "no-file-manager" exists it ends as xdg-open does where neither a file
  // manager nor a browser takes a folder.
  const bin = mkdtempSync(join(tmpdir(), "pelundra-batch-bin-"));
  const opened = join(bin, "opened");
  const noFileManager = join(bin, "no-file-manager");
  let app: AppHandle;

  beforeAll(async () => {
    writeFileSync(
      join(bin, "xdg-open"),
      `#!/bin/sh\nif [ -e "${noFileManager}" ]; then\n` +
        `  echo "xdg-open: no method available for opening '$1'" >&2; exit 3\nfi\n` +
        `printf '%s\\n' "$#" "$@" > "${opened}"\n`,
    );
    chmodSync(join(bin, "xdg-open"), 0o755);
    app = await startApp({ env: { ...engine.env, PATH: `${bin}:${process.env.PATH}` } });
    await app.waitFor(`return document.getElementById("main-ui").classList.contains("visible")`);
  });
  afterAll(async () => {
    await app?.dispose();
    engine.remove();
    removeHome(bin);
  });

  it("writes a DOCX, an SRT and a PNG translated into one folder and opens it", async () => {
    await app.click("#tab-batch");
    await dropFile(app, "#batch-drop", join(FIXTURES, "letter.docx"));
    await dropFile(app, "#batch-drop", join(FORMATS, "talk.srt"));
    await app.upload("#batch-files", join(PICTURES, "two_lines.png"));

    const status = await app.waitFor<string>(
      `const t = document.getElementById("batch-status").textContent;
       return t.includes("→") && t;`,
      60_000,
    );
    const folder = status.replace(/^3 translated → /, "");
    expect(folder).toBe(join(app.home, "Pelundra", "Pelundra.es"));
    expect(await app.execute(ROWS)).toEqual([
      ["letter.docx", "letter.es.docx"],
      ["talk.srt", "talk.es.srt"],
      ["two_lines.png", "two_lines.es.txt"],
    ]);
    expect(readdirSync(folder).sort()).toEqual([
      "letter.es.docx",
      "talk.es.srt",
      "two_lines.es.txt",
    ]);

    const body = strFromU8(
      unzipSync(readFileSync(join(folder, "letter.es.docx")))["word/document.xml"]!,
    );
    expect(body).toContain("[spa_Latn]");
    const srt = readFileSync(join(folder, "talk.es.srt"), "utf8");
    expect(srt).toContain("00:00:01,000 --> 00:00:03,200");
    expect(srt).toContain("[spa_Latn]");
    // Each recognised line stands above its translation; the pairs are apart by a blank line.
    const pairs = readFileSync(join(folder, "two_lines.es.txt"), "utf8").trimEnd().split("\n\n");
    expect(pairs.length).toBeGreaterThan(0);
    for (const pair of pairs) {
      const [line, translation] = pair.split("\n");
      expect(translation).toBe(`[spa_Latn] ${line}`);
    }
    await app.screenshot("batch-done");

    // A correction typed into the dialog replaces the file on disk.
    await app.click('#batch-list button[aria-label="Edit the translation of two_lines.png"]');
    await app.find(".batch-editor__text");
    await app.type(".batch-editor__text", "Corrected by hand.");
    await app.screenshot("batch-editor");
    await app.click(".batch-editor .primary");
    await app.waitFor(`return !document.querySelector(".batch-editor")`);
    const edited = readFileSync(join(folder, "two_lines.es.txt"), "utf8");
    expect(edited.endsWith("Corrected by hand.")).toBe(true);
    expect(edited.startsWith(pairs[0]!)).toBe(true);
    expect((await app.execute<string[][]>(ROWS))[2]).toEqual([
      "two_lines.png",
      "two_lines.es.txt — edited",
    ]);

    await app.click("#batch-saveall");
    await app.waitFor(`return true`);
    for (let i = 0; i < 100 && !existsSync(opened); i++)
      await new Promise((r) => setTimeout(r, 50));
    expect(readFileSync(opened, "utf8")).toBe(`1\n${folder}\n`);
  });

  it("writes a second file of the same name beside the first as “name (2)”", async () => {
    // Another talk.srt, from another folder, in a later run into the same output folder.
    const other = mkdtempSync(join(tmpdir(), "pelundra-batch-other-"));
    copyFileSync(join(FORMATS, "talk.srt"), join(other, "talk.srt"));
    try {
      await dropFile(app, "#batch-drop", join(other, "talk.srt"));
      const status = await app.waitFor<string>(
        `const t = document.getElementById("batch-status").textContent;
         return t.startsWith("4 translated") && t;`,
        60_000,
      );
      const folder = status.replace(/^4 translated → /, "");
      expect((await app.execute<string[][]>(ROWS))[3]).toEqual(["talk.srt", "talk.es (2).srt"]);
      expect(readdirSync(folder).sort()).toEqual([
        "letter.es.docx",
        "talk.es (2).srt",
        "talk.es.srt",
        "two_lines.es.txt",
      ]);
      expect(readFileSync(join(folder, "talk.es (2).srt"), "utf8")).toBe(
        readFileSync(join(folder, "talk.es.srt"), "utf8"),
      );
    } finally {
      removeHome(other);
    }
  });

  it("says that the folder did not open where no file manager opens it, and where the files are", async () => {
    writeFileSync(noFileManager, "");
    try {
      const status = await app.text("#batch-status");
      const folder = status.replace(/^\d+ translated → /, "");
      await app.click("#batch-saveall");
      expect(
        await app.waitFor<string>(`return document.getElementById("batch-error").textContent`),
      ).toBe(`No file manager opened the folder. The translated files are in ${folder}.`);
      await app.screenshot("batch-no-file-manager");
    } finally {
      rmSync(noFileManager);
    }
  });
});
