import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { dragFileTo, waitForFile, windowGeometry } from "./desktop-session";
import { startApp, type AppHandle } from "./harness";
import { bundleModule, runWithModule } from "./page-module";
import { standInEngine } from "./stand-in";

describe("a file a view saves through the page's download helper", () => {
  const downloads = mkdtempSync(join(tmpdir(), "pelundra-downloads-"));
  // Several megabytes, so a file that appeared before it was complete would be caught short.
  const content = "Guten Morgen, Welt.\n".repeat(250_000);
  let app: AppHandle;
  beforeAll(async () => {
    app = await startApp({ env: { PELUNDRA_DOWNLOAD_DIR: downloads } });
    const helper = await bundleModule("web/ui/download.ts", "PelDownload");
    // A Save button as a view has one: the click hands a made Blob to the helper.
    expect(
      await runWithModule(
        app,
        helper,
        "PelDownload",
        `const button = document.createElement("button");
         button.id = "e2e-save";
         button.textContent = "Save";
         button.onclick = () => m.saveBlob(new Blob([${JSON.stringify(content)}], { type: "text/plain" }), "report.txt");
         document.body.prepend(button);
         return true;`,
      ),
    ).toEqual({ ok: true });
  });
  afterAll(async () => {
    await app?.dispose();
    rmSync(downloads, { recursive: true, force: true });
  });

  it("lands whole under its name, beside a same-named file that it leaves alone", async () => {
    writeFileSync(join(downloads, "report.txt"), "kept");
    await app.click("#e2e-save");
    expect(await waitForFile(join(downloads, "report (1).txt"))).toBe(content);
    expect(readFileSync(join(downloads, "report.txt"), "utf8")).toBe("kept");
    expect(readdirSync(downloads).sort()).toEqual(["report (1).txt", "report.txt"]);
    // The temporary link is gone and the page stayed where it was.
    expect(await app.execute(`return document.querySelectorAll("a[download]").length`)).toBe(0);
    expect(await app.url()).toBe("pelundra://localhost/index.html");
  });
});

describe("a file dragged onto the main window from a file manager", () => {
  const files = mkdtempSync(join(tmpdir(), "pelundra-drop-"));
  const engine = standInEngine();
  let app: AppHandle;
  beforeAll(async () => {
    app = await startApp({ env: engine.env });
    await app.waitFor(`return document.getElementById("main-ui").classList.contains("visible")`);
  });
  afterAll(async () => {
    await app?.dispose();
    engine.remove();
    rmSync(files, { recursive: true, force: true });
  });

  it("opens in the Documents tab, even when let go over the text box, and leaves the page as it was", async () => {
    const dropped = join(files, "notes.docx");
    writeFileSync(dropped, "PK");
    // What WebKit hands the page, noted before the shell's own listener runs.
    await app.execute(
      `window.__files = null;
       window.addEventListener("drop", (e) => (window.__files = e.dataTransfer.files.length), true);`,
    );
    const win = await windowGeometry(app.pid);
    const box = await app.execute<{ x: number; y: number }>(
      `const r = document.getElementById("input").getBoundingClientRect();
       return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`,
    );
    await dragFileTo(dropped, win.x + box.x, win.y + box.y);
    const delivered = await app.waitFor<{ n: number }>(
      `return window.__files === null ? null : { n: window.__files }`,
    );

    expect(delivered.n).toBe(1);
    await app.waitFor(
      `return document.getElementById("docs-filename").textContent === "notes.docx"`,
    );
    expect(
      await app.execute<string>(
        `return document.querySelector('[role="tab"][aria-selected="true"]').id`,
      ),
    ).toBe("tab-docs");
    expect(await app.url()).toBe("pelundra://localhost/index.html");
    expect(await app.execute(`return document.getElementById("input").value`)).toBe("");
    expect(await app.execute(`return document.body.classList.contains("is-dropping")`)).toBe(false);
    await app.screenshot("after-file-drop");
  });
});
