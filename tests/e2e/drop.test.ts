// Files dragged from a file manager onto the main window, with the real pointer: each reaches the
// tab that opens its kind as a file of its own, read once through the desktop layer.
import { createHash, randomBytes } from "node:crypto";
import { copyFileSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { dragFileTo, windowGeometry } from "./desktop-session";
import { removeHome, startApp, type AppHandle } from "./harness";
import { waitForDownload } from "./page-files";
import { standInEngine } from "./stand-in";

const FIXTURES = join(import.meta.dirname, "../fixtures");

describe("files dropped on the main window", () => {
  const files = mkdtempSync(join(tmpdir(), "pelundra-drop-"));
  const engine = standInEngine();
  let app: AppHandle;

  const shownTab = () =>
    app.execute<string>(`return document.querySelector('[role="tab"][aria-selected="true"]').id`);
  const textOf = (id: string) =>
    app.execute<string>(`return document.getElementById(arguments[0]).textContent`, id);
  const dropping = () =>
    app.execute<boolean>(`return document.body.classList.contains("is-dropping")`);

  /** Drags the files onto the middle of the element `selector` names. */
  async function dropOn(
    selector: string,
    paths: string | string[],
    whileOver?: () => Promise<void>,
  ) {
    const win = await windowGeometry(app.pid);
    const at = await app.execute<{ x: number; y: number }>(
      `const r = document.querySelector(arguments[0]).getBoundingClientRect();
       return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`,
      selector,
    );
    const taken = await dragFileTo(paths, win.x + at.x, win.y + at.y, whileOver);
    return { ...at, taken };
  }

  /** Notes the page's drop events (before any handler runs) and the hand-overs it hears of. */
  async function watchDrops() {
    await app.execute(
      `window.__drops = [];
       window.__handed = [];
       window.addEventListener("drop", (e) => {
         const f = e.dataTransfer.files[0];
         window.__drops.push({ n: e.dataTransfer.files.length, name: f?.name, size: f?.size,
                               type: f?.type, x: e.clientX, y: e.clientY, file: f });
       }, true);
       window.__pelundra.listen("files-dropped", (e) => window.__handed.push(e.payload));`,
    );
  }

  beforeAll(async () => {
    app = await startApp({ env: { ...engine.env, PELUNDRA_DOWNLOAD_DIR: files } });
    await app.waitFor(`return document.getElementById("main-ui").classList.contains("visible")`);
    await watchDrops();
  });
  afterAll(async () => {
    await app?.dispose();
    engine.remove();
    removeHome(files);
  });

  it("opens a DOCX in the Documents tab, whole enough to translate, and keeps the highlight only while over", async () => {
    const docx = join(files, "letter.docx");
    copyFileSync(join(FIXTURES, "docs/letter.docx"), docx);
    let over = false;
    const { taken } = await dropOn("#input", docx, async () => {
      over = await dropping();
    });
    expect(over).toBe(true);
    expect(taken).toBe(true);
    await app.waitFor(
      `return document.getElementById("docs-filename").textContent === "letter.docx"`,
    );
    expect(await shownTab()).toBe("tab-docs");
    expect(await dropping()).toBe(false);
    expect(await app.url()).toBe("pelundra://localhost/index.html");
    // Nothing was typed into the text box the file was dropped on.
    expect(await app.execute(`return document.getElementById("input").value`)).toBe("");

    await app.click('#docs-to option[value="fra_Latn"]');
    await app.click("#docs-run");
    await app.waitFor(
      `return document.getElementById("docs-status").textContent === "Done."`,
      30_000,
    );
    expect(await textOf("docs-done-note")).toBe("letter.fr.docx is ready.");
    await app.screenshot("drop-docx-translated");
    // Saved, so the next document dropped on the tab replaces it without a question.
    await app.click("#docs-save");
    await waitForDownload(files, "letter.fr.docx");
  });

  it("hands over a large file byte for byte, under its name and type, at the drop point", async () => {
    const bytes = randomBytes(24 * 1024 * 1024);
    const big = join(files, "talk.pdf");
    writeFileSync(big, bytes);
    await app.execute(`window.__drops = []`);
    const at = await dropOn("#tab-history", big);
    const drop = await app.waitFor<{ n: number; name: string; size: number; type: string }>(
      `return window.__drops[0]`,
      20_000,
    );
    expect(drop).toMatchObject({
      n: 1,
      name: "talk.pdf",
      size: bytes.length,
      type: "application/pdf",
      x: at.x,
      y: at.y,
    });
    const digest = await app.executeAsync<string>(
      `const done = arguments[0];
       window.__drops[0].file.arrayBuffer()
         .then((b) => crypto.subtle.digest("SHA-256", b))
         .then((d) => done([...new Uint8Array(d)].map((x) => x.toString(16).padStart(2, "0")).join("")));`,
    );
    expect(digest).toBe(createHash("sha256").update(bytes).digest("hex"));
    // A PDF dropped outside the Documents drop zone goes by its kind, to the PDF tab.
    expect(await shownTab()).toBe("tab-pdf");
    expect(await textOf("pdf-filename")).toBe("talk.pdf");
    await app.screenshot("drop-large-pdf");
  });

  it("lets each address be read once, and only the first of several files is read", async () => {
    const first = join(files, "first.docx");
    const second = join(files, "second.pdf");
    copyFileSync(join(FIXTURES, "docs/letter.docx"), first);
    copyFileSync(join(FIXTURES, "pdf/two-pages.pdf"), second);
    await app.execute(`window.__drops = []; window.__handed = []`);
    await dropOn("#tab-history", [first, second]);
    await app.waitFor(
      `return document.getElementById("docs-filename").textContent === "first.docx"`,
    );
    expect(await shownTab()).toBe("tab-docs");
    const handed =
      await app.execute<{ files: { url: string; name: string }[] }[]>(`return window.__handed`);
    expect(handed.map((h) => h.files.map((f) => f.name))).toEqual([["first.docx", "second.pdf"]]);
    const [firstUrl, secondUrl] = handed[0]!.files.map((f) => f.url);
    const statuses = await app.executeAsync<number[]>(
      `const [urls, done] = arguments;
       (async () => {
         const out = [];
         for (const u of urls) out.push(await fetch(u).then((r) => r.status, () => 0));
         done(out);
       })();`,
      [
        firstUrl,
        secondUrl,
        secondUrl,
        "pelundra://localhost/dropped/0123456789abcdef0123456789abcdef",
      ],
    );
    // The page read the first already; the second was left, and is good for one read; a made-up
    // token is nothing.
    expect(statuses).toEqual([404, 200, 404, 404]);
  });

  it("names a file of an unknown kind as text on the Translate tab", async () => {
    const name = '<img src=x onerror="window.__ran=1">.zip';
    const zip = join(files, name);
    writeFileSync(zip, "PK\u0003\u0004");
    await dropOn("#tab-history", zip);
    await app.waitFor(`return document.getElementById("error").textContent !== ""`);
    expect(await shownTab()).toBe("tab-translate");
    expect(await textOf("error")).toBe(
      `Pelundra does not open "${name}". Try a document, a PDF, a picture, or a video or audio file.`,
    );
    expect(await app.execute(`return document.querySelectorAll("#error img").length`)).toBe(0);
    expect(await app.execute(`return window.__ran ?? null`)).toBe(null);
    await app.screenshot("drop-unknown-kind");

    // The next good drop opens its file, and the line about the other file goes.
    const good = join(files, "letter.txt");
    writeFileSync(good, "Dear reader,\n");
    await dropOn("#input", good);
    await app.waitFor(
      `return document.getElementById("docs-filename").textContent === "letter.txt"`,
    );
    await app.click("#tab-translate");
    expect(await textOf("error")).toBe("");
  });

  it("takes a folder to the Batch tab, and the window still takes files afterwards", async () => {
    // Named like a document: a folder is still no document.
    const folder = join(files, "Reports.docx");
    mkdirSync(folder);
    writeFileSync(join(folder, "inside.txt"), "Not for the Documents tab.\n");
    await app.execute(`window.__drops = []; window.__handed = [];`);
    expect((await dropOn("#input", folder)).taken).toBe(true);
    await app.waitFor(
      `return document.getElementById("batch-status").textContent.startsWith("1 translated")`,
      60_000,
    );
    expect(await shownTab()).toBe("tab-batch");
    expect(await app.execute(`return window.__drops.length`)).toBe(0);
    expect(
      await app.execute(
        `return [...document.querySelectorAll("#batch-list .batch-name")].map((n) => n.firstChild.textContent)`,
      ),
    ).toEqual(["inside.txt"]);
    expect(await textOf("batch-status")).toContain("Reports.docx.es");
    expect(await dropping()).toBe(false);
    expect(await app.url()).toBe("pelundra://localhost/index.html");

    const notes = join(files, "notes.md");
    writeFileSync(notes, "# Hello\n");
    await dropOn("#input", notes);
    await app.waitFor(`return document.getElementById("docs-filename").textContent === "notes.md"`);
  });
});
