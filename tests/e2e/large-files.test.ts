// Files near the size the Documents, PDF, Batch and Pictures tabs take, dragged from a file
// manager or picked as a person does: one just past the limit is turned down at once, naming the
// limit, and never read; one just under it is read and translated (Documents) or taken (Batch,
// Pictures). The page keeps answering either way: a 50 ms timer in it runs while the work goes
// on, and never stands still as long as it would were the page held by the work.
import {
  closeSync,
  mkdtempSync,
  openSync,
  readFileSync,
  truncateSync,
  writeFileSync,
  writeSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { dragOnto } from "./page-files";
import { removeHome, startApp, type AppHandle } from "./harness";
import { standInEngine } from "./stand-in";

const MB = 1024 * 1024;
// The limits the tabs state; a change there must show here. A file one byte past one reads as
// the next tenth of a megabyte up.
const LIMITS = { txt: 16 * MB, pdf: 32 * MB, png: 32 * MB };
const PAST = { txt: "16.1 MB", pdf: "32.1 MB", png: "32.1 MB" };
const ADVICE = {
  txt: "split it into smaller files",
  pdf: "split it into smaller files",
  png: "save it smaller (as JPEG, or at a lower resolution) first",
};
const PICTURE = join(import.meta.dirname, "../support/fixtures/ocr/two_lines.png");
// Longer than any load holds a page that answers, and shorter than a page held by reading or
// translating a file this large stands still.
const FROZEN_MS = 30_000;

/** Writes `bytes` bytes of text: the same few lines over and over, as a long log or table. */
function textFile(path: string, bytes: number): void {
  const lines = [
    "The ferry leaves at noon.",
    "Bring warm clothes for the boat trip.",
    "The harbour wall is old.",
  ];
  const block = Buffer.from(Array.from({ length: 2000 }, (_, i) => lines[i % 3]).join("\n") + "\n");
  const fd = openSync(path, "w");
  try {
    let left = bytes;
    while (left > 0) {
      const n = Math.min(left, block.length);
      writeSync(fd, block, 0, n);
      left -= n;
    }
  } finally {
    closeSync(fd);
  }
}

describe("files near the size limit", () => {
  const engine = standInEngine();
  const files = mkdtempSync(join(tmpdir(), "pelundra-large-"));
  let app: AppHandle;

  const textOf = (id: string) =>
    app.execute<string>(`return document.getElementById(arguments[0]).textContent`, id);
  /**
   * Starts the page's 50 ms timer afresh; `longestWait` reads the longest gap in ms, and
   * `progressSeen` the progress lines of the Documents tab the timer found as it ran.
   */
  const watchTimer = () =>
    app.execute(
      `clearInterval(window.__timer); window.__longest = 0; window.__seen = new Set();
       let last = performance.now();
       window.__timer = setInterval(() => { const now = performance.now();
         window.__longest = Math.max(window.__longest, now - last - 50); last = now;
         window.__seen.add(document.getElementById("docs-progress-label").textContent); }, 50);`,
    );
  const longestWait = () => app.execute<number>(`return window.__longest`);
  const progressSeen = () => app.execute<string[]>(`return [...window.__seen]`);

  const dropOn = async (selector: string, path: string) =>
    expect(await dragOnto(app, selector, path)).toBe(true);

  beforeAll(async () => {
    app = await startApp({ env: engine.env });
    await app.find("#main-ui.visible", 60_000);
  });
  afterAll(async () => {
    await app?.dispose();
    engine.remove();
    removeHome(files);
  });

  // Dropped on the window (routed by kind), on the tab's own drop zone, and picked.
  let refusals = 0;
  it.each([
    { how: "dropped on the window", kind: "txt", tab: "docs", on: "#tab-history" },
    { how: "dropped on the drop zone", kind: "txt", tab: "docs", on: "#docs-drop" },
    { how: "picked", kind: "txt", tab: "docs", on: null },
    { how: "dropped on the window", kind: "pdf", tab: "pdf", on: "#tab-history" },
    { how: "picked", kind: "pdf", tab: "pdf", on: null },
    { how: "dropped on the drop zone", kind: "txt", tab: "batch", on: "#batch-drop" },
    { how: "picked", kind: "txt", tab: "batch", on: null },
    { how: "picked", kind: "png", tab: "batch", on: null },
    { how: "dropped on the window", kind: "png", tab: "pics", on: "#tab-history" },
    { how: "dropped on the drop zone", kind: "png", tab: "pics", on: "#pics-drop" },
    { how: "picked", kind: "png", tab: "pics", on: null },
  ] as const)(
    "turns down a .$kind just over the limit on $tab, $how",
    async ({ kind, tab, on }) => {
      const limit = LIMITS[kind];
      // A name of its own, so that the line an earlier case left is not taken for this one's.
      const name = `huge-${++refusals}.${kind}`;
      const path = join(files, name);
      // Never read: its content does not matter, only its size.
      writeFileSync(path, Buffer.alloc(limit + 1, 0x41));
      await app.click(`#tab-${tab}`);
      await watchTimer();
      if (on) await dropOn(on, path);
      else await app.upload(tab === "batch" ? "#batch-files" : `#${tab}-file`, path);
      const line = await app.waitFor<string>(
        `const t = document.getElementById(arguments[0]).textContent; return t !== "" && t;`,
        10_000,
        `${tab}-error`,
      );
      expect(line).toBe(
        `"${name}" is ${PAST[kind]}: too large to translate here. A .${kind} file can be at most ${limit / MB} MB; ${ADVICE[kind]}.`,
      );
      expect(await app.execute(`return document.querySelectorAll("#batch-list li").length`)).toBe(
        0,
      );
      expect(
        await app.execute(`return document.getElementById(arguments[0]).disabled`, `${tab}-run`),
      ).toBe(true);
      expect(await textOf(`${tab}-filename`)).not.toBe(name);
      expect(await longestWait()).toBeLessThan(FROZEN_MS);
      await app.screenshot(`large-file-refused-${tab}-${kind}`);
    },
  );

  it("takes a .txt and a picture just under the limit as rows on the Batch tab", async () => {
    const text = join(files, "notes.txt");
    textFile(text, LIMITS.txt - 1024);
    // A real picture with bytes after its end, as some cameras and editors leave.
    const picture = join(files, "sign.png");
    writeFileSync(picture, readFileSync(PICTURE));
    truncateSync(picture, LIMITS.png - 1024);
    await app.click("#tab-batch");
    await dropOn("#batch-drop", picture);
    await app.waitFor(`return document.querySelectorAll("#batch-list li").length === 1`);
    await app.upload("#batch-files", text);
    const rows = await app.waitFor<string[]>(
      `const r = [...document.querySelectorAll("#batch-list .batch-name")].map((n) => n.firstChild.textContent);
       return r.length === 2 && r;`,
    );
    expect(rows).toEqual(["sign.png", "notes.txt"]);
    expect(await textOf("batch-error")).toBe("");
    await app.click("#batch-cancel");
    await app.waitFor(`return document.getElementById("batch-cancel").hidden`);
  });

  it("takes a picture just under the limit on the Pictures tab", async () => {
    const picture = join(files, "poster.png");
    writeFileSync(picture, readFileSync(PICTURE));
    truncateSync(picture, LIMITS.png - 1024);
    await app.click("#tab-pics");
    await dropOn("#pics-drop", picture);
    await app.waitFor(
      `return document.getElementById("pics-filename").textContent === "poster.png"`,
    );
    expect(await textOf("pics-error")).toBe("");
    expect(await app.execute(`return document.getElementById("pics-run").disabled`)).toBe(false);
  });

  it("reads and translates a .txt just under the limit without holding the page", async () => {
    const path = join(files, "log.txt");
    textFile(path, LIMITS.txt - 1024);
    await app.click("#tab-docs");
    await watchTimer();
    await dropOn("#docs-drop", path);
    await app.waitFor(`return document.getElementById("docs-filename").textContent === "log.txt"`);
    expect(await textOf("docs-error")).toBe("");
    await app.click("#docs-run");
    await app.waitFor(
      `return document.getElementById("docs-status").textContent === "Done." ||
              document.getElementById("docs-error").textContent`,
      300_000,
    );
    expect(await textOf("docs-error")).toBe("");
    expect(await textOf("docs-done-note")).toBe("log.es.txt is ready.");
    // The timer ran between the parts of the work, however slow the machine: it found the
    // progress standing at several places on the way, not only where the work began and ended.
    const between = (await progressSeen()).filter((line) => {
      const [done, total] = /^(\d+) of (\d+) — /u.exec(line)?.slice(1).map(Number) ?? [];
      return done !== undefined && total !== undefined && done > 0 && done < total;
    });
    expect(between.length, `the timer found ${JSON.stringify(between)}`).toBeGreaterThanOrEqual(3);
    expect(await longestWait()).toBeLessThan(FROZEN_MS);
    await app.screenshot("large-file-translated");
  });
});
