import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { dragFileTo, waitForFile, windowGeometry } from "./desktop-session";
import { startApp, type AppHandle } from "./harness";

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

describe("downloads a page offers", () => {
  const downloads = mkdtempSync(join(tmpdir(), "pelundra-downloads-"));
  let app: AppHandle;
  // Large enough that a file shown before it is complete would be caught short.
  const content = "term,translation\n" + "Haus,house\n".repeat(300_000);
  beforeAll(async () => {
    app = await startApp({ env: { PELUNDRA_DOWNLOAD_DIR: downloads } });
    // A button that offers a file the way the views do: a temporary link to a blob with a
    // download name, clicked and removed, its address released a second later.
    await app.execute(
      `const button = document.createElement("button");
       button.id = "e2e-export";
       button.textContent = "Export";
       button.onclick = () => {
         const url = URL.createObjectURL(new Blob([arguments[0]], { type: "text/csv;charset=utf-8" }));
         const a = document.createElement("a");
         a.href = url;
         a.download = "glossary.csv";
         document.body.append(a);
         a.click();
         a.remove();
         setTimeout(() => URL.revokeObjectURL(url), 1000);
       };
       document.body.prepend(button);`,
      content,
    );
  });
  afterAll(async () => {
    await app?.dispose();
    rmSync(downloads, { recursive: true, force: true });
  });

  it("lands whole under its name and never over a file that is there", async () => {
    writeFileSync(join(downloads, "glossary.csv"), "kept");
    await app.click("#e2e-export");
    await waitForFile(join(downloads, "glossary (1).csv"));
    await app.click("#e2e-export");
    await waitForFile(join(downloads, "glossary (2).csv"));
    expect(readFileSync(join(downloads, "glossary.csv"), "utf8")).toBe("kept");
    expect(readFileSync(join(downloads, "glossary (1).csv"), "utf8")).toBe(content);
    expect(readFileSync(join(downloads, "glossary (2).csv"), "utf8")).toBe(content);
    // Nothing half-written is left behind, and the page stayed where it was.
    expect(readdirSync(downloads).sort()).toEqual([
      "glossary (1).csv",
      "glossary (2).csv",
      "glossary.csv",
    ]);
    expect(await app.url()).toBe("pelundra://localhost/index.html");
    await app.screenshot("download-offered");
  });
});

describe("files dropped from a file manager", () => {
  const files = mkdtempSync(join(tmpdir(), "pelundra-drop-"));
  let app: AppHandle;
  beforeAll(async () => {
    app = await startApp();
  });
  afterAll(async () => {
    await app?.dispose();
    rmSync(files, { recursive: true, force: true });
  });

  it("reach the page's own drop handler as files, where they were let go", async () => {
    const dropped = join(files, "notes.txt");
    writeFileSync(dropped, "Bonjour le monde\n");
    await app.execute(
      `window.__drop = null;
       document.addEventListener("dragover", (e) => e.preventDefault());
       document.addEventListener("drop", (e) => {
         e.preventDefault();
         const f = e.dataTransfer.files[0];
         f.text().then((text) => (window.__drop = {
           types: [...e.dataTransfer.types], name: f.name, type: f.type, text, x: e.clientX, y: e.clientY,
         }));
       });`,
    );
    const win = await windowGeometry(app.pid);
    const at = { x: Math.floor(win.width / 2), y: Math.floor(win.height / 2) };
    await dragFileTo(dropped, win.x + at.x, win.y + at.y);
    const drop = await app.waitFor<Record<string, unknown>>(`return window.__drop`);
    expect(drop).toEqual({
      types: ["Files"],
      name: "notes.txt",
      type: "text/plain",
      text: "Bonjour le monde\n",
      x: at.x,
      y: at.y,
    });
    expect(await app.url()).toBe("pelundra://localhost/index.html");
  });

  it("never turn the view into the dropped file when the page does not take them", async () => {
    const dropped = join(files, "page.html");
    writeFileSync(dropped, "<p>a local page</p>");
    await app.execute(`location.reload()`);
    await app.waitFor(`return document.readyState === "complete" && !window.__dropped`);
    const win = await windowGeometry(app.pid);
    await dragFileTo(
      dropped,
      win.x + Math.floor(win.width / 2),
      win.y + Math.floor(win.height / 2),
    );
    await sleep(500);
    expect(await app.url()).toBe("pelundra://localhost/index.html");
  });
});
