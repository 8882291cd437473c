// The Batch tab in the running application: a document, a subtitle file and a picture added one
// after another are translated in order by the stand-in engine and written into one folder under
// the batch root, which "Open the folder" hands to the desktop's opener.
import {
  chmodSync,
  copyFileSync,
  existsSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  readdirSync,
  rmSync,
  writeFileSync,
} from "node:fs";
import { execFileSync } from "node:child_process";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { strFromU8, unzipSync } from "fflate";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { removeHome, startApp, type AppHandle } from "./harness";
import { clickOnScreen, dropFile } from "./page-files";
import { standInEngine } from "./stand-in";
import { until } from "./wait";

const FIXTURES = join(import.meta.dirname, "../fixtures/docs");
const FORMATS = join(import.meta.dirname, "../support/fixtures/formats");
const PICTURES = join(import.meta.dirname, "../support/fixtures/ocr");

const ROWS = `return [...document.querySelectorAll("#batch-list .batch-row")].map((li) => [
  li.querySelector(".batch-name").firstChild.textContent, li.querySelector(".batch-state").textContent])`;

describe("the Batch tab", () => {
  const engine = standInEngine();
  // A stand-in xdg-open that records how many arguments it got and each one, one per line. The
  // record is moved into place whole, so a file that exists is never read half written.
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
        `printf '%s\\n' "$#" "$@" > "${opened}.part" && mv "${opened}.part" "${opened}"\n`,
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
    expect(await until(() => existsSync(opened))).toBe(true);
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

  it("gives every row a file of its own when names meet only once made safe, and keeps a file it did not write", async () => {
    // Names that differ only in what the desktop side replaces or cuts: a line break and an
    // underscore, "?", "*" and "_", a leading dot, a device name, and two long names whose
    // outputs exceed the length limit and are told apart only by their end.
    const names = [
      "line\nbreak.txt",
      "line_break.txt",
      "q?.txt",
      "q*.txt",
      "q_.txt",
      ".hidden.txt",
      "hidden.txt",
      "CON.txt",
      "_CON.txt",
      `${"a".repeat(216)}.txt`,
      `${"a".repeat(215)}b.txt`,
    ];
    const source = mkdtempSync(join(tmpdir(), "pelundra-batch-names-"));
    try {
      const folder = join(app.home, "Pelundra", "Pelundra.es");
      const before = new Set(readdirSync(folder));
      const rowsBefore = (await app.execute<string[][]>(ROWS)).length;
      for (const [k, name] of names.entries()) {
        writeFileSync(join(source, name), `Text of file ${k + 1}.\n`);
        await dropFile(app, "#batch-drop", join(source, name));
      }
      await app.waitFor(
        `const t = document.getElementById("batch-status").textContent;
         return t.startsWith("${rowsBefore + names.length} translated");`,
        60_000,
      );
      const rows = (await app.execute<string[][]>(ROWS)).slice(rowsBefore);
      expect(rows.map(([name]) => name)).toEqual(names);
      const written = readdirSync(folder).filter((f) => !before.has(f));
      expect(written).toHaveLength(names.length);
      // Each row names the file it was written to, and that file holds the row's own text.
      expect(new Set(rows.map(([, file]) => file))).toEqual(new Set(written));
      rows.forEach(([name, file], k) => {
        expect(readFileSync(join(folder, file!), "utf8"), name).toBe(
          `[spa_Latn] Text of file ${k + 1}.\n`,
        );
      });
      // A cut name keeps its language and its kind.
      expect(rows[9]![1]).toBe(`${"a".repeat(193)}.es.txt`);
      expect(rows[10]![1]).toBe(`${"a".repeat(193)}.es (2).txt`);
      await app.screenshot("batch-distinct-names");

      // A file that was there before the run is never replaced.
      writeFileSync(join(folder, "kept.es.txt"), "the user's own\n");
      writeFileSync(join(source, "kept.txt"), "Text of the kept file.\n");
      await dropFile(app, "#batch-drop", join(source, "kept.txt"));
      await app.waitFor(
        `const t = document.getElementById("batch-status").textContent;
         return t.startsWith("${rowsBefore + names.length + 1} translated");`,
        60_000,
      );
      expect((await app.execute<string[][]>(ROWS)).at(-1)).toEqual(["kept.txt", "kept.es (2).txt"]);
      expect(readFileSync(join(folder, "kept.es.txt"), "utf8")).toBe("the user's own\n");
      expect(readFileSync(join(folder, "kept.es (2).txt"), "utf8")).toBe(
        "[spa_Latn] Text of the kept file.\n",
      );
    } finally {
      removeHome(source);
    }
  });

  it("reads text files in their encoding, writes UTF-16 back as UTF-16 and says when an encoding was assumed", async () => {
    // Written by iconv (tests/fixtures/encodings/make-fixtures).
    const ENCODINGS = join(import.meta.dirname, "../fixtures/encodings");
    const folder = join(app.home, "Pelundra", "Pelundra.es");
    const rowsBefore = (await app.execute<string[][]>(ROWS)).length;
    await dropFile(app, "#batch-drop", join(ENCODINGS, "fr.utf-16be.txt"));
    await dropFile(app, "#batch-drop", join(ENCODINGS, "ru.koi8-r.txt"));
    await app.waitFor(
      `const t = document.getElementById("batch-status").textContent;
       return t.startsWith("${rowsBefore + 2} translated");`,
      60_000,
    );
    expect((await app.execute<string[][]>(ROWS)).slice(rowsBefore)).toEqual([
      ["fr.utf-16be.txt", "fr.utf-16be.es.txt"],
      [
        "ru.koi8-r.txt",
        "ru.koi8-r.es.txt — Its text was read as KOI8-R: the file does not say its encoding. If letters look wrong, save it as UTF-8 and translate it again.",
      ],
    ]);
    await app.execute(
      `document.querySelector("#batch-list .batch-row:last-child").scrollIntoView()`,
    );
    await app.screenshot("batch-encodings");
    const utf16 = readFileSync(join(folder, "fr.utf-16be.es.txt"));
    expect([...utf16.subarray(0, 2)]).toEqual([0xfe, 0xff]);
    expect(new TextDecoder("utf-16be", { fatal: true }).decode(utf16).split("\n")[0]).toBe(
      "[spa_Latn] Où est passée la clé ?",
    );
    expect(
      new TextDecoder("utf-8", { fatal: true })
        .decode(readFileSync(join(folder, "ru.koi8-r.es.txt")))
        .split("\n")[0],
    ).toBe("[spa_Latn] Привет, мир!");
  });

  it("says that the folder did not open where no file manager opens it, and where the files are", async () => {
    writeFileSync(noFileManager, "");
    try {
      const status = await app.text("#batch-status");
      const folder = status.replace(/^\d+ translated → /, "");
      await app.click("#batch-saveall");
      expect(
        await app.waitFor<string>(
          `const n = document.getElementById("batch-note"); return !n.hidden && n.textContent;`,
        ),
      ).toContain(`No file manager opened the folder. The translated files are in ${folder}.`);
      await app.screenshot("batch-no-file-manager");

      // In a window too low for every row, the list scrolled to its end shows its last row
      // above the note, not under it.
      const size = await app.windowRect();
      await app.setWindowRect(size.width, 520);
      try {
        const [rowBottom, noteTop, scrolled] = await app.waitFor<[number, number, number]>(
          `const list = document.getElementById("batch-list");
           let scrolled = 0;
           for (let e = list.parentElement; e; e = e.parentElement) {
             if (e.scrollHeight > e.clientHeight + 1) {
               e.scrollTop = e.scrollHeight;
               scrolled += e.scrollTop;
             }
           }
           const row = list.querySelector(".batch-row:last-child").getBoundingClientRect();
           const note = document.getElementById("batch-note").getBoundingClientRect();
           return innerHeight < 600 && [row.bottom, note.top, scrolled];`,
        );
        await app.screenshot("batch-note-last-row");
        expect(scrolled).toBeGreaterThan(0);
        expect(rowBottom).toBeLessThanOrEqual(noteTop);
      } finally {
        await app.setWindowRect(size.width, size.height);
      }
    } finally {
      rmSync(noFileManager);
    }
  });
});

// Whether this machine lets the tests mount a small file system (it takes root, which CI runs
// as). Where it does not, the tests that need one say so and are skipped; on CI they run and
// fail instead, so that they are never left out unseen.
const mountRefusal = (() => {
  const at = mkdtempSync(join(tmpdir(), "pelundra-mount-probe-"));
  try {
    execFileSync("mount", ["-t", "tmpfs", "-o", "size=64k", "tmpfs", at], { stdio: "pipe" });
    execFileSync("umount", [at]);
    return "";
  } catch (e) {
    return String((e as { stderr?: unknown }).stderr ?? e).trim();
  } finally {
    rmSync(at, { recursive: true, force: true });
  }
})();
const withMounts = mountRefusal === "" || process.env.CI ? describe : describe.skip;
if (mountRefusal !== "" && !process.env.CI) {
  console.warn(`Batch output folders on a full or read-only disk not tried: ${mountRefusal}`);
}

withMounts("the Batch tab's output folder on a disk that cannot take it", () => {
  const engine = standInEngine();
  const home = mkdtempSync(join(tmpdir(), "pelundra-e2e-"));
  // The batch root on a real file system of its own, 1 MB of memory: filled to the last byte
  // for a full disk, mounted again read-only for a folder Pelundra cannot write to.
  const root = join(home, "Pelundra");
  const folder = join(root, "Pelundra.es");
  const filler = join(root, "filler");
  const bin = mkdtempSync(join(tmpdir(), "pelundra-batch-bin-"));
  const source = mkdtempSync(join(tmpdir(), "pelundra-batch-source-"));
  let mounted = false;
  let app: AppHandle;

  const mount = (...options: string[]) => execFileSync("mount", ["-o", options.join(","), root]);
  const errorLine = () =>
    app.waitFor<string>(`return document.getElementById("batch-error").textContent`);
  const translationRequests = () =>
    existsSync(`${engine.model}.log`)
      ? readFileSync(`${engine.model}.log`, "utf8")
          .split("\n")
          .filter((l) => l.includes('"request"') && !l.includes("\\tEMBED\\t")).length
      : 0;

  beforeAll(async () => {
    mkdirSync(root);
    execFileSync("mount", ["-t", "tmpfs", "-o", "size=1m", "tmpfs", root]);
    mounted = true;
    // A stand-in xdg-open that gives up after 6 s, as one that tries program after program.
    writeFileSync(
      join(bin, "xdg-open"),
      `#!/bin/sh\nsleep 6\necho "xdg-open: no method available for opening '$1'" >&2\nexit 3\n`,
    );
    chmodSync(join(bin, "xdg-open"), 0o755);
    app = await startApp({ home, env: { ...engine.env, PATH: `${bin}:${process.env.PATH}` } });
    await app.waitFor(`return document.getElementById("main-ui").classList.contains("visible")`);
    await app.click("#tab-batch");
  });
  afterAll(async () => {
    await app?.dispose();
    if (mounted) execFileSync("umount", ["-l", root]);
    engine.remove();
    removeHome(home);
    removeHome(bin);
    removeHome(source);
  });

  it("says the disk is full before translating, and goes on once there is room", async () => {
    execFileSync("sh", ["-c", `cat /dev/zero > "${filler}" 2>/dev/null; true`]);
    writeFileSync(join(source, "tide.txt"), "The tide is high.\n");
    const before = translationRequests();
    await app.upload("#batch-files", join(source, "tide.txt"));
    expect(await errorLine()).toBe(
      `The disk is full: there is no room for the translations in ${folder}. Free some space on it, then press “Translate the rows”.`,
    );
    expect(await app.execute(ROWS)).toEqual([["tide.txt", "Waiting its turn"]]);
    expect(translationRequests()).toBe(before);
    await app.screenshot("batch-disk-full");

    rmSync(filler);
    await app.click("#batch-run");
    await app.waitFor(
      `return document.getElementById("batch-status").textContent.startsWith("1 translated")`,
    );
    expect(await app.execute(`return document.getElementById("batch-error").textContent`)).toBe("");
    expect(readFileSync(join(folder, "tide.es.txt"), "utf8")).toBe(
      "[spa_Latn] The tide is high.\n",
    );
  });

  it("says Pelundra cannot write to a read-only folder, and goes on once it can", async () => {
    mount("remount", "ro");
    writeFileSync(join(source, "bay.txt"), "The bay is calm.\n");
    const before = translationRequests();
    await app.upload("#batch-files", join(source, "bay.txt"));
    expect(await errorLine()).toBe(
      `Pelundra cannot write to ${folder}: the folder or its disk is read-only, or belongs to another user. Make it writable, then press “Continue”.`,
    );
    expect((await app.execute<string[][]>(ROWS))[1]).toEqual(["bay.txt", "Waiting its turn"]);
    expect(translationRequests()).toBe(before);

    mount("remount", "rw");
    await app.click("#batch-run");
    await app.waitFor(
      `return document.getElementById("batch-status").textContent.startsWith("2 translated")`,
    );
    expect(readFileSync(join(folder, "bay.es.txt"), "utf8")).toBe("[spa_Latn] The bay is calm.\n");
  });

  it("says late that no file manager opened the folder, without moving the rows", async () => {
    const rowsAt = `return [...document.querySelectorAll("#batch-list .batch-row")].map((li) => {
      const r = li.getBoundingClientRect(); return [r.top, r.bottom]; })`;
    const before = await app.execute<number[][]>(rowsAt);
    await clickOnScreen(app, '#batch-list button[aria-label="Open the folder holding tide.txt"]');
    const line = await app.waitFor<string>(
      `const n = document.getElementById("batch-note"); return !n.hidden && n.textContent;`,
      30_000,
    );
    expect(line).toContain(
      `No file manager opened the folder. The translated files are in ${folder}.`,
    );
    expect(await app.execute(rowsAt)).toEqual(before);
    expect(await app.execute(`return document.getElementById("batch-error").textContent`)).toBe("");
    await app.screenshot("batch-folder-not-opened");
  });
});
