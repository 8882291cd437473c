import {
  existsSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  readdirSync,
  utimesSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { strFromU8, unzipSync } from "fflate";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { dropFile, waitForDownload } from "./page-files";
import { removeHome, startApp, type AppHandle } from "./harness";
import { standInEngine } from "./stand-in";
import { scanRtfRuns } from "../../web/formats/rtf";

const FIXTURES = join(import.meta.dirname, "../fixtures/docs");
const RTF_FIXTURES = join(import.meta.dirname, "../fixtures/rtf");

const shownText = (app: AppHandle, id: string) =>
  app.execute<string>(`return document.getElementById(arguments[0]).textContent`, id);
const waitForText = (app: AppHandle, id: string, pattern: RegExp, timeoutMs = 20_000) =>
  app.waitFor<string>(
    `const t = document.getElementById(arguments[0]).textContent;
     return new RegExp(arguments[1]).test(t) && t;`,
    timeoutMs,
    id,
    pattern.source,
  );

/** How many translation requests the stand-in engine has answered so far. */
const translationRequests = (engine: { model: string }) =>
  existsSync(`${engine.model}.log`)
    ? readFileSync(`${engine.model}.log`, "utf8")
        .split("\n")
        .filter((l) => l.includes('"request"') && !l.includes("\\tEMBED\\t")).length
    : 0;

async function openDocuments(app: AppHandle): Promise<void> {
  await app.waitFor(`return document.getElementById("main-ui").classList.contains("visible")`);
  await app.click("#tab-docs");
  await app.find("#docs-drop");
}

/**
 * The markup of a DOCX body with the text of every run taken out (and whether its spaces are
 * kept, which a translation may need): paragraphs, runs and their formatting, lists and tables.
 */
function skeleton(docx: Uint8Array): string {
  const xml = strFromU8(unzipSync(docx)["word/document.xml"]!);
  return xml.replace(/<w:t(?:\s[^>]*)?>[^<]*<\/w:t>/g, "<w:t/>");
}

/** The texts of the runs of a DOCX body, in order. */
function runTexts(docx: Uint8Array): string[] {
  const xml = strFromU8(unzipSync(docx)["word/document.xml"]!);
  return [...xml.matchAll(/<w:t(?:\s[^>]*)?>([^<]*)<\/w:t>/g)].map((m) => m[1]!);
}

describe("the Documents tab", () => {
  const engine = standInEngine();
  const downloads = mkdtempSync(join(tmpdir(), "pelundra-downloads-"));
  let app: AppHandle;
  beforeAll(async () => {
    // The page's console goes to the application's output, where the log of a failure is read.
    app = await startApp({
      env: { ...engine.env, PELUNDRA_DOWNLOAD_DIR: downloads, PELUNDRA_CONSOLE: "1" },
    });
    await openDocuments(app);
  });
  afterAll(async () => {
    await app?.dispose();
    removeHome(downloads);
    engine.remove();
  });

  it("translates a DOCX into French and saves it with its structure kept", async () => {
    const source = readFileSync(join(FIXTURES, "letter.docx"));
    await app.click('#docs-to option[value="fra_Latn"]');
    await dropFile(app, "#docs-drop", join(FIXTURES, "letter.docx"));
    expect(await shownText(app, "docs-filename")).toBe("letter.docx");
    expect(await shownText(app, "docs-hint")).toBe(
      `${(source.length / 1024).toFixed(1)} KB · .docx — translated on this machine, format preserved`,
    );
    await app.click("#docs-run");
    await waitForText(app, "docs-status", /^Done\.$/);
    expect(await shownText(app, "docs-done-note")).toBe("letter.fr.docx is ready.");
    await app.screenshot("documents-done");

    await app.click("#docs-save");
    const saved = new Uint8Array(await waitForDownload(downloads, "letter.fr.docx"));
    expect(skeleton(saved)).toBe(skeleton(source));
    const before = runTexts(source).join("");
    const after = runTexts(saved).join("");
    for (const sentence of ["A visit to the harbour", "Bring warm clothes for the boat trip."]) {
      expect(before).toContain(sentence);
      expect(after).toContain(`[fra_Latn] ${sentence}`);
    }
    // A table cell, translated in its place.
    expect(runTexts(saved)).toContain("[fra_Latn] A walk along the old harbour wall.");
  });

  it("reads a text file in the code page it was written in, and says which one it took", async () => {
    // Written by iconv in KOI8-R (tests/fixtures/encodings/make-fixtures); the file does not say
    // its encoding, and the detector is not sure of it.
    const file = join(FIXTURES, "../encodings/ru.koi8-r.txt");
    await app.click('#docs-to option[value="fra_Latn"]');
    await dropFile(app, "#docs-drop", file);
    await app.click("#docs-run");
    await waitForText(app, "docs-status", /^Done\.$/);
    expect(await shownText(app, "docs-done-note")).toBe(
      "ru.koi8-r.fr.txt is ready. Its text was read as KOI8-R: the file does not say its encoding. If letters look wrong, save it as UTF-8 and translate it again.",
    );
    await app.screenshot("documents-assumed-encoding");
    await app.click("#docs-save");
    const saved = new TextDecoder("utf-8", { fatal: true }).decode(
      await waitForDownload(downloads, "ru.koi8-r.fr.txt"),
    );
    expect(saved.split("\n")).toEqual([
      "[fra_Latn] Привет, мир!",
      "",
      "[fra_Latn] Съешь же ещё этих мягких французских булок, да выпей чаю.",
      "[fra_Latn] Широкая электрификация южных губерний даст мощный толчок подъёму сельского хозяйства.",
      "",
    ]);
  });

  // 8-bit text read by the web view's own decoders: a double-byte code page, a document's
  // code page under a font without a charset, and a Mac document.
  it.each([
    ["ja-932.rtf", ["お読みください。", "アイソ", "の表示。"]],
    ["ru-ansicpg1251.rtf", ["Привет мир. Это", "важный", "документ.", "Вторая строка текста."]],
    ["fr-mac.rtf", ["Café crème et crêpe brûlée."]],
  ])("translates every run of %s, read in its code page", async (file, texts) => {
    await app.click('#docs-to option[value="fra_Latn"]');
    await dropFile(app, "#docs-drop", join(RTF_FIXTURES, file));
    await app.click("#docs-run");
    await waitForText(app, "docs-status", /^Done\.$/);
    await app.click("#docs-save");
    const saved = await waitForDownload(downloads, file.replace(/rtf$/, "fr.rtf"));
    const runs = scanRtfRuns(saved.toString("latin1")).map((r) => r.text.trim());
    expect(runs).toEqual(texts.map((text) => `[fra_Latn] ${text}`));
  });

  it("refuses a file of another kind, naming the kinds it reads", async () => {
    const dir = mkdtempSync(join(tmpdir(), "pelundra-docs-"));
    writeFileSync(join(dir, "notes.tsv"), "a\tb\n");
    await dropFile(app, "#docs-drop", join(dir, "notes.tsv"));
    expect(await app.text("#docs-error")).toBe(
      '"notes.tsv" is not a format this view can read. Use .docx, .pptx, .xlsx, .epub, .xlf, .xliff, .rtf, .srt, .vtt, .txt, .md, .csv.',
    );
    expect(await app.execute(`return document.getElementById("docs-run").disabled`)).toBe(true);
    await app.screenshot("documents-not-a-format");
    removeHome(dir);
  });

  // A file cut short on its way, as an interrupted copy leaves it, and sound files of another
  // kind given a container's extension: each is refused in words for people, with nothing
  // sent and nothing offered to save; the reader's own reason stays in the log.
  const letter = () => readFileSync(join(FIXTURES, "letter.docx"));
  const book = () => readFileSync(join(FIXTURES, "../office/book.epub"));
  it.each<[string, string, () => Uint8Array, string, string]>([
    [
      "a DOCX cut short",
      "letter.docx",
      () => letter().subarray(0, letter().length >> 1),
      "Word document",
      "not a zip container: no end of central directory",
    ],
    [
      "an EPUB renamed to .docx",
      "book.docx",
      book,
      "Word document",
      'container holds no "word/document.xml"',
    ],
    [
      "a DOCX renamed to .epub",
      "letter.epub",
      letter,
      "EPUB book",
      'container holds no "META-INF/container.xml"',
    ],
    [
      "a DOCX renamed to .pptx",
      "letter.pptx",
      letter,
      "PowerPoint presentation",
      'container holds no "ppt/presentation.xml"',
    ],
    [
      "an EPUB renamed to .xlsx",
      "book.xlsx",
      book,
      "Excel workbook",
      'container holds no "xl/workbook.xml"',
    ],
  ])("says in plain words that %s cannot be read", async (_, name, bytes, kind, reason) => {
    const dir = mkdtempSync(join(tmpdir(), "pelundra-docs-"));
    writeFileSync(join(dir, name), bytes());
    const sentBefore = translationRequests(engine);
    await dropFile(app, "#docs-drop", join(dir, name));
    await app.click("#docs-run");
    const shown = await waitForText(app, "docs-error", /./);
    expect(shown).toBe(
      `Translating this document failed: This file is damaged or is not ${/^[AEIOU]/.test(kind) ? "an" : "a"} ${kind}.`,
    );
    expect(shown).not.toMatch(/zip|central directory|container/);
    await expect
      .poll(() => app.driverOutput(), { timeout: 20_000 })
      .toContain(`[docs] translation failed: ${reason}`);
    expect(await shownText(app, "docs-status")).not.toBe("Done.");
    expect(await app.execute(`return document.getElementById("docs-done").hidden`)).toBe(true);
    expect(translationRequests(engine)).toBe(sentBefore);
    await app.screenshot(`documents-unreadable-${name.replace(".", "-")}`);
    removeHome(dir);
  });
});

describe("a document run cut short", () => {
  const engine = standInEngine();
  const home = mkdtempSync(join(tmpdir(), "pelundra-e2e-"));
  const lines = Array.from({ length: 2000 }, (_, i) => `Line ${i + 1} tells of the sea.`);
  const file = join(home, "long.txt");
  writeFileSync(file, lines.join("\n") + "\n");
  const jobs = join(home, ".pelundra", "jobs");
  const downloads = join(home, "saved");
  mkdirSync(downloads);
  const env = { ...engine.env, PELUNDRA_DOWNLOAD_DIR: downloads };
  let app: AppHandle | undefined;
  afterAll(async () => {
    await app?.dispose();
    removeHome(home);
    engine.remove();
  });

  it("resumes from its last checkpoint after the app was killed", async () => {
    app = await startApp({ home, env });
    await openDocuments(app);
    await app.upload("#docs-file", file);
    await app.click("#docs-run");
    // Killed the moment the first checkpoint is on disk.
    const checkpointed = () =>
      existsSync(jobs) && readdirSync(jobs).some((f) => f.endsWith(".json"));
    for (const deadline = Date.now() + 60_000; !checkpointed();) {
      if (Date.now() > deadline) throw new Error("no checkpoint was written");
      await new Promise((r) => setTimeout(r, 5));
    }
    expect(await app.signal("SIGKILL")).toBe(true);
    await app.quit();
    const [jobFile] = readdirSync(jobs).filter((f) => f.endsWith(".json"));
    const kept = (JSON.parse(readFileSync(join(jobs, jobFile!), "utf8")) as unknown[]).length;
    expect(kept).toBeGreaterThanOrEqual(32);
    expect(kept).toBeLessThan(lines.length);

    // Temporary files of killed writers, as if the kill were an hour ago: the job saves' own when
    // the kill caught one, one more of a save and one of a batch write. The next start removes
    // them; one still being written and the user's own ".part" file stay.
    const run = join(home, "Pelundra", "run");
    mkdirSync(run, { recursive: true });
    writeFileSync(join(jobs, `.${jobFile}.Zz9Yy8.part`), "[[");
    writeFileSync(join(run, ".long.es.txt.Ab3dE9.part"), "half");
    writeFileSync(join(run, "notes.part"), "mine");
    const hourAgo = new Date(Date.now() - 3_600_000);
    const parts = (dir: string) => readdirSync(dir).filter((f) => f.endsWith(".part"));
    for (const f of [
      ...parts(jobs).map((f) => join(jobs, f)),
      ...parts(run).map((f) => join(run, f)),
    ])
      utimesSync(f, hourAgo, hourAgo);
    writeFileSync(join(run, ".fresh.txt.Qq1Ww2.part"), "being written");

    app = await startApp({ home, env });
    await openDocuments(app);
    for (const deadline = Date.now() + 20_000; parts(jobs).length + parts(run).length > 2;) {
      if (Date.now() > deadline) throw new Error(`left: ${[...parts(jobs), ...parts(run)]}`);
      await new Promise((r) => setTimeout(r, 20));
    }
    expect(parts(jobs)).toEqual([]);
    expect(parts(run).sort()).toEqual([".fresh.txt.Qq1Ww2.part", "notes.part"]);
    const before = translationRequests(engine);
    await app.upload("#docs-file", file);
    await waitForText(app, "docs-run", /^Resume$/);
    expect(await shownText(app, "docs-status")).toBe(
      `${kept} finished parts from an earlier session — Resume picks up from there.`,
    );
    await app.screenshot("documents-resume");
    await app.click("#docs-run");
    await waitForText(app, "docs-progress-label", /^\d+ of 2000 — \d+%/);
    await app.screenshot("documents-progress");
    await waitForText(app, "docs-status", /^Done\.$/, 120_000);
    expect(translationRequests(engine) - before).toBe(lines.length - kept);
    // Until the translation is saved, its job file holds every part.
    const jobFiles = () => readdirSync(jobs).filter((f) => f.endsWith(".json"));
    const whole = () =>
      jobFiles().length === 1 &&
      (JSON.parse(readFileSync(join(jobs, jobFiles()[0]!), "utf8")) as unknown[]).length ===
        lines.length;
    for (const deadline = Date.now() + 20_000; !whole();) {
      if (Date.now() > deadline) throw new Error(`the job file was not kept whole`);
      await new Promise((r) => setTimeout(r, 20));
    }

    await app.click("#docs-save");
    const saved = (await waitForDownload(downloads, "long.es.txt")).toString("utf8").split("\n");
    expect(saved.slice(0, lines.length)).toEqual(lines.map((l) => `[spa_Latn] ${l}`));
    for (const deadline = Date.now() + 20_000; jobFiles().length > 0;) {
      if (Date.now() > deadline) throw new Error(`the saved translation's job file stayed`);
      await new Promise((r) => setTimeout(r, 20));
    }
    // Two launches and 2,000 lines through the engine: minutes on a busy machine.
  }, 240_000);
});

describe("a document run stopped after another file was picked", () => {
  const engine = standInEngine();
  const home = mkdtempSync(join(tmpdir(), "pelundra-e2e-"));
  const long = join(home, "long.txt");
  writeFileSync(
    long,
    Array.from({ length: 300 }, (_, i) => `Line ${i + 1} tells of the sea.`).join("\n") + "\n",
  );
  const other = join(home, "other.txt");
  writeFileSync(other, "A short note.\n");
  const jobs = join(home, ".pelundra", "jobs");
  let app: AppHandle;
  beforeAll(async () => {
    // Slow enough sentences that the run is still going when Stop is pressed.
    writeFileSync(engine.model, "translate-ms=100\n");
    app = await startApp({ home, env: engine.env });
    await openDocuments(app);
  });
  afterAll(async () => {
    await app?.dispose();
    removeHome(home);
    engine.remove();
  });

  it("says on its line which file it stopped, with the parts its job file keeps", async () => {
    await app.upload("#docs-file", long);
    await app.click("#docs-run");
    await waitForText(app, "docs-progress-label", /^(\d\d+) of 300 — /);
    await app.upload("#docs-file", other);
    await waitForText(app, "docs-filename", /^other\.txt$/);
    await app.click("#docs-cancel");
    const line = await waitForText(
      app,
      "docs-status",
      /^Stopped "long\.txt" — \d+ finished parts are kept\. Pick it again to resume\.$/,
    );
    const kept = Number(/(\d+) finished/.exec(line)![1]);
    const stored = () => {
      const files = existsSync(jobs) ? readdirSync(jobs).filter((f) => f.endsWith(".json")) : [];
      return files.length === 1
        ? (JSON.parse(readFileSync(join(jobs, files[0]!), "utf8")) as unknown[]).length
        : 0;
    };
    for (const deadline = Date.now() + 20_000; stored() !== kept;) {
      if (Date.now() > deadline) throw new Error(`the job file holds ${stored()}, not ${kept}`);
      await new Promise((r) => setTimeout(r, 20));
    }
    await app.upload("#docs-file", long);
    await waitForText(
      app,
      "docs-status",
      new RegExp(
        `^${kept} finished parts from an earlier session — Resume picks up from there\\.$`,
      ),
    );
  });
});
