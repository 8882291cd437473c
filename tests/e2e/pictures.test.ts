// The Pictures tab in the running application: a picture picked or dragged in is read by this
// computer's text recognition and translated unit by unit by the stand-in engine.
import { statSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { dragFileTo, windowGeometry } from "./desktop-session";
import { startApp, type AppHandle } from "./harness";
import { dropFile } from "./page-files";
import { standInEngine } from "./stand-in";

const PICTURES = join(import.meta.dirname, "../support/fixtures/ocr");

// Each row's source unit and its translation.
const ROWS = `return [...document.querySelectorAll("#pics-rows .pics-row")].map((row) => [
  row.querySelector(".pics-src").textContent, row.querySelector(".pics-dst").textContent])`;

describe("the Pictures tab", () => {
  const engine = standInEngine();
  let app: AppHandle;

  const textOf = (id: string) =>
    app.execute<string>(`return document.getElementById(arguments[0]).textContent`, id);
  const readAndTranslate = async () => {
    await app.click("#pics-run");
    const outcome = await app.waitFor<string>(
      `const status = document.getElementById("pics-status").textContent;
       const error = document.getElementById("pics-error");
       return status === "Done." ? status : !error.hidden && error.textContent;`,
      30_000,
    );
    expect(outcome).toBe("Done.");
    return app.execute<[string, string][]>(ROWS);
  };

  beforeAll(async () => {
    app = await startApp({ env: engine.env });
    await app.waitFor(`return document.getElementById("main-ui").classList.contains("visible")`);
  });
  afterAll(async () => {
    await app?.dispose();
    engine.remove();
  });

  it("reads a picked picture and translates it line by line", async () => {
    await app.click("#tab-pics");
    await app.click('#pics-to option[value="fra_Latn"]');
    const museum = join(PICTURES, "museum.png");
    await app.upload("#pics-file", museum);
    await app.waitFor(
      `return document.getElementById("pics-filename").textContent === "museum.png"`,
    );
    expect(await textOf("pics-hint")).toBe(
      `${(statSync(museum).size / 1024).toFixed(1)} KB — read by this computer, never uploaded`,
    );
    // The preview shows the picture itself.
    await app.waitFor(`return document.getElementById("pics-preview").naturalWidth === 620`);

    // The wrapped sentence is one unit, the bullets are gone, the contact line is dropped.
    expect(await readAndTranslate()).toEqual([
      ["Welcome to the city museum.", "[fra_Latn] Welcome to the city museum."],
      [
        "The galleries are open every day from nine in the morning until six at night.",
        "[fra_Latn] The galleries are open every day from nine in the morning until six at night.",
      ],
      ["Tickets are sold at the door.", "[fra_Latn] Tickets are sold at the door."],
      ["Guided tours start at noon.", "[fra_Latn] Guided tours start at noon."],
    ]);
    await app.screenshot("pictures-translated");
  });

  it("reads a phone photo dragged onto the window like its upright copy", async () => {
    await app.click("#tab-translate");
    const win = await windowGeometry(app.pid);
    const at = await app.execute<{ x: number; y: number }>(
      `const r = document.getElementById("input").getBoundingClientRect();
       return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`,
    );
    expect(
      await dragFileTo(join(PICTURES, "two_lines_exif6.jpg"), win.x + at.x, win.y + at.y),
    ).toBe(true);
    await app.waitFor(
      `return document.getElementById("pics-filename").textContent === "two_lines_exif6.jpg"`,
    );
    expect(await app.execute(`return document.getElementById("view-pics").hidden`)).toBe(false);
    // Shown upright by the web view, as the recognition reads it.
    await app.waitFor(`return document.getElementById("pics-preview").naturalWidth === 360`);
    const photo = await readAndTranslate();
    expect(photo).toEqual([
      ["Hello World Reading pictures", "[fra_Latn] Hello World Reading pictures"],
    ]);
    await app.screenshot("pictures-phone-photo");

    await app.upload("#pics-file", join(PICTURES, "two_lines_upright.jpg"));
    expect(await readAndTranslate()).toEqual(photo);
  });

  it("names a picture it cannot open, as text", async () => {
    const name = '<img src=x onerror="window.__ran=1">.HEIC';
    await dropFile(app, "#pics-drop", join(PICTURES, "two_lines.jpg"), name);
    await app.waitFor(`return !document.getElementById("pics-error").hidden`);
    expect(await textOf("pics-error")).toBe(
      `"${name}" is a format this app cannot open (iPhones shoot HEIC by default). Export or share it as JPEG or PNG first.`,
    );
    expect(await app.execute(`return document.querySelectorAll("#pics-error img").length`)).toBe(0);
    expect(await app.execute(`return document.getElementById("pics-run").disabled`)).toBe(true);
    expect(await app.execute(ROWS)).toEqual([]);
    expect(await app.execute(`return window.__ran ?? null`)).toBe(null);
    await app.screenshot("pictures-unopenable");
  });
});
