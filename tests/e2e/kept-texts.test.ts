// A file whose texts are mostly in one language and partly already in the target (a quoted
// sentence, a line the detector cannot tell, which a run into English takes for English) goes
// through the Documents and Batch tabs whole: those texts are kept as they stand, every other
// one is translated.
import { mkdtempSync, readFileSync, readdirSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { strFromU8, unzipSync } from "fflate";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { dropFile, waitForDownload } from "./page-files";
import { removeHome, startApp, type AppHandle } from "./harness";
import { standInEngine } from "./stand-in";

const FIXTURES = join(import.meta.dirname, "../fixtures/docs");

// Three English cues, the middle one read as Spanish.
const SRT = join(FIXTURES, "thanks.srt");
const SRT_INTO_SPANISH = [
  "[spa_Latn] Good morning, and welcome to the harbour.",
  "Thank you, señor Núñez.",
  "[spa_Latn] The boat leaves at nine from the north pier.",
];
// A German notice with a two-word heading and an "OK." paragraph, which the detector cannot tell.
const DOCX = join(FIXTURES, "notice.de.docx");
const DOCX_INTO_ENGLISH = [
  "Wartung der Anlage",
  "[eng_Latn] Bitte wechseln Sie den Filter jeden Monat.",
  "OK.",
  "[eng_Latn] Der Techniker kommt am Montag um neun Uhr und prüft die Pumpe.",
];

const cueTexts = (srt: string) =>
  srt
    .trim()
    .split(/\r?\n\r?\n/)
    .map((block) => block.split(/\r?\n/).slice(2).join("\n"));
const paragraphTexts = (docx: Uint8Array) =>
  [...strFromU8(unzipSync(docx)["word/document.xml"]!).matchAll(/<w:p[ >].*?<\/w:p>/g)].map((p) =>
    [...p[0].matchAll(/<w:t(?:\s[^>]*)?>([^<]*)<\/w:t>/g)].map((m) => m[1]).join(""),
  );

describe("a file with texts already in the target language", () => {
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

  it.each([
    ["thanks.srt", SRT, "spa_Latn", "thanks.es.srt"],
    ["notice.de.docx", DOCX, "eng_Latn", "notice.de.en.docx"],
  ])("is translated on the Documents tab: %s", async (_, file, target, output) => {
    await app.click("#tab-docs");
    await app.click(`#docs-to option[value="${target}"]`);
    await dropFile(app, "#docs-drop", file);
    await app.click("#docs-run");
    const status = await app.waitFor<string>(
      `const s = document.getElementById("docs-status").textContent;
       const e = document.getElementById("docs-error").textContent;
       return (s === "Done." || e) && s + e;`,
      60_000,
    );
    expect(status).toBe("Done.");
    await app.click("#docs-save");
    const saved = await waitForDownload(downloads, output);
    if (output.endsWith(".srt")) expect(cueTexts(saved.toString("utf8"))).toEqual(SRT_INTO_SPANISH);
    else expect(paragraphTexts(new Uint8Array(saved))).toEqual(DOCX_INTO_ENGLISH);
  });

  it("is translated on the Batch tab, into each language", async () => {
    await app.click("#tab-batch");
    await app.click('#batch-to option[value="spa_Latn"]');
    await dropFile(app, "#batch-drop", SRT);
    await app.waitFor(
      `return document.getElementById("batch-status").textContent.startsWith("1 translated →")`,
      60_000,
    );
    await app.click('#batch-to option[value="eng_Latn"]');
    await dropFile(app, "#batch-drop", DOCX);
    await app.waitFor(
      `return document.getElementById("batch-status").textContent.startsWith("2 translated →")`,
      60_000,
    );
    expect(await app.text("#batch-status")).not.toContain("failed");
    const spanish = join(app.home, "Pelundra", "Pelundra.es");
    const english = join(app.home, "Pelundra", "Pelundra.en");
    expect(readdirSync(spanish)).toEqual(["thanks.es.srt"]);
    expect(readdirSync(english)).toEqual(["notice.de.en.docx"]);
    expect(cueTexts(readFileSync(join(spanish, "thanks.es.srt"), "utf8"))).toEqual(
      SRT_INTO_SPANISH,
    );
    expect(
      paragraphTexts(new Uint8Array(readFileSync(join(english, "notice.de.en.docx")))),
    ).toEqual(DOCX_INTO_ENGLISH);
  });
});
