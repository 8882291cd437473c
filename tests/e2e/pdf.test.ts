import { mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { basename, isAbsolute, join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { dropFile, waitForDownload } from "./page-files";
import { chineseTextPdf } from "../support/web/pdf";
import { removeHome, startApp, type AppHandle } from "./harness";
import { standInEngine } from "./stand-in";

const FIXTURES = join(import.meta.dirname, "../fixtures/pdf");

// What the pages area shows: each heading and paragraph with its classes.
const SHOWN = `return [...document.getElementById("pdf-pages").children].map(
  (e) => e.tagName + " " + e.className + ": " + e.textContent)`;

describe("the PDF tab", () => {
  const engine = standInEngine();
  const downloads = mkdtempSync(join(tmpdir(), "pelundra-downloads-"));
  let app: AppHandle;
  beforeAll(async () => {
    app = await startApp({ env: { ...engine.env, PELUNDRA_DOWNLOAD_DIR: downloads } });
    await app.waitFor(`return document.getElementById("main-ui").classList.contains("visible")`);
  });
  afterAll(async () => {
    await app?.dispose();
    removeHome(downloads);
    engine.remove();
  });

  const textOf = (id: string) =>
    app.execute<string>(`return document.getElementById(arguments[0]).textContent`, id);

  const translate = async (file: string) => {
    await app.upload("#pdf-file", isAbsolute(file) ? file : join(FIXTURES, file));
    const name = basename(file);
    const shown = `document.getElementById("pdf-filename").textContent === arguments[0]`;
    // The pages of the file before were not saved: going on to this one drops them.
    const seen = await app.waitFor<string>(
      `return (document.getElementById("unsaved-ask") && "asked") || (${shown} && "taken");`,
      10_000,
      name,
    );
    if (seen === "asked") await app.click("#unsaved-discard");
    await app.waitFor(`return ${shown}`, 10_000, name);
    await app.click("#pdf-run");
    return app.waitFor<string>(
      `const status = document.getElementById("pdf-status").textContent;
       const error = document.getElementById("pdf-error");
       return status === "Done." ? status : !error.hidden && error.textContent;`,
      30_000,
    );
  };

  it("opens a PDF dropped on the window and translates it page by page", async () => {
    await dropFile(app, "body", join(FIXTURES, "two-pages.pdf"));
    await app.find("#pdf-drop");
    expect(await textOf("pdf-filename")).toBe("two-pages.pdf");
    expect(await textOf("pdf-hint")).toBe("22.9 KB — read page by page on this machine");
    await app.click("#pdf-run");
    await app.waitFor(`return document.getElementById("pdf-status").textContent === "Done."`);
    expect(await app.execute(SHOWN)).toEqual([
      "H3 pdf-page-head: Page 1",
      "P pdf-block: [spa_Latn] A walk by the river",
      "P pdf-block: [spa_Latn] The path follows the river from the bridge to the old mill. [spa_Latn] It is quiet in the morning, when only a few people walk their dogs along the water.",
      "P pdf-block: [spa_Latn] Herons stand in the shallows and wait for fish.",
      "H3 pdf-page-head: Page 2",
      "P pdf-block: [spa_Latn] The way back",
      "P pdf-block: [spa_Latn] On the way back the path climbs through the wood, where the ground is soft and the air smells of pine. [spa_Latn] A bench at the top looks over the whole valley.",
    ]);
    await app.screenshot("pdf-done");
    await app.click("#pdf-save");
    expect((await waitForDownload(downloads, "two-pages.es.txt")).toString("utf8")).toBe(
      [
        "— page 1 —",
        "[spa_Latn] A walk by the river",
        "[spa_Latn] The path follows the river from the bridge to the old mill. [spa_Latn] It is quiet in the morning, when only a few people walk their dogs along the water.",
        "[spa_Latn] Herons stand in the shallows and wait for fish.",
        "— page 2 —",
        "[spa_Latn] The way back",
        "[spa_Latn] On the way back the path climbs through the wood, where the ground is soft and the air smells of pine. [spa_Latn] A bench at the top looks over the whole valley.",
      ].join("\n\n"),
    );
  });

  it("reads a page in two columns column by column", async () => {
    await app.click('#pdf-to option[value="fra_Latn"]');
    expect(await translate("two-columns.pdf")).toBe("Done.");
    const blocks = (await app.execute<string[]>(SHOWN)).slice(1);
    expect(
      blocks.map((b) => b.replace(/^P pdf-block: \[fra_Latn\] (\w+ paragraph \w+).*$/, "$1")),
    ).toEqual([
      "P pdf-block: [fra_Latn] The harbour town in two columns",
      "West paragraph one",
      "West paragraph two",
      "West paragraph three",
      "East paragraph one",
      "East paragraph two",
      "East paragraph three",
    ]);
    expect(blocks[3]).toBe(
      "P pdf-block: [fra_Latn] West paragraph three. [fra_Latn] When the wind turns to the north, the small ferry stays in port and the travellers drink tea in the inn by the lighthouse until the sea is calm again.",
    );
    await app.screenshot("pdf-two-columns");
  });

  it("reads text in a font the file does not carry, through the character maps it serves", async () => {
    const dir = mkdtempSync(join(tmpdir(), "pelundra-pdf-"));
    writeFileSync(join(dir, "chinese.pdf"), chineseTextPdf());
    expect(await translate(join(dir, "chinese.pdf"))).toBe("Done.");
    expect((await app.execute<string[]>(SHOWN)).slice(1)).toEqual([
      "P pdf-block: [fra_Latn] 你好世界欢迎来到港口",
    ]);
    removeHome(dir);
  });

  it("says why a PDF locked with a password cannot be read, and can run again", async () => {
    expect(await translate("locked.pdf")).toBe("Reading this PDF failed: No password given");
    expect(await app.execute(`return document.getElementById("pdf-run").disabled`)).toBe(false);
    expect(await app.execute(`return document.getElementById("pdf-progress").hidden`)).toBe(true);
    await app.screenshot("pdf-locked");
  });
});
