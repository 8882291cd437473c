// The Subtitles tab in the real application: a recording chosen with the tab's file picker is
// transcribed on the device (the tiny stand-in Whisper model, installed from the page's store),
// its cues translated by the stand-in engine and saved as SRT and WebVTT through the download
// path; the saved files are read back by ffprobe and by the document translator.
import { copyFileSync, mkdtempSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { translateDocument } from "../../web/formats/index";
import { dragFileTo, waitForFile, windowGeometry } from "./desktop-session";
import { storeTinyModel } from "./speech-model";
import { startApp, type AppHandle } from "./harness";
import { standInEngine, type StandInEngine } from "./stand-in";
import { clockMs, ffprobeCues } from "./subtitle-files";

const RECORDING = resolve("tests/support/fixtures/speech/harbour.ogg");
// Where ffmpeg's silence detection hears the two lines of the recording, in milliseconds.
const SPOKEN = [
  [1010, 3110],
  [32_090, 33_130],
];

interface ShownCue {
  time: string;
  translation: string;
  heard: string;
  cps: string;
}

describe("the Subtitles tab", () => {
  const downloads = mkdtempSync(join(tmpdir(), "pelundra-downloads-"));
  let engine: StandInEngine;
  let app: AppHandle;
  beforeAll(async () => {
    engine = standInEngine();
    app = await startApp({ env: { ...engine.env, PELUNDRA_DOWNLOAD_DIR: downloads } });
  }, 120_000);
  afterAll(async () => {
    await app?.dispose();
    engine?.remove();
    rmSync(downloads, { recursive: true, force: true });
  });

  it("makes translated subtitles of a chosen recording and saves them as SRT and WebVTT", async () => {
    await app.find("#main-ui.visible", 20_000);
    expect(await storeTinyModel(app)).toBe("opfs");

    // The recording is chosen through the tab's own button and the file chooser it opens.
    await app.click("#tab-subs");
    await app.find("#subs-pick");
    await app.upload("#subs-file", RECORDING);
    await app.waitFor(
      `return document.getElementById("subs-filename").textContent === "harbour.ogg"`,
    );
    expect(await app.text("#subs-empty")).toContain("Subtitles from any video");
    await app.click('#subs-to option[value="fra_Latn"]');
    expect(await app.execute<string>(`return document.getElementById("subs-to").value`)).toBe(
      "fra_Latn",
    );

    // The model is not installed yet: Generate asks first, and Install goes on to the run.
    await app.click("#subs-run");
    await app.find("#subs-install");
    expect(await app.text("#subs-install-copy")).toContain("whisper-tiny speech model");
    await app.screenshot("subtitles-install");
    await app.click("#subs-install-btn");
    await app.waitFor(
      `return !document.getElementById("subs-export").hidden ||
              document.getElementById("subs-error").textContent`,
      150_000,
    );
    expect(
      await app.execute<string>(`return document.getElementById("subs-error").textContent`),
    ).toBe("");
    expect(await app.text("#subs-count")).toBe("2 cues");

    const shown = await app.execute<ShownCue[]>(
      `return [...document.querySelectorAll("#subs-cues .subs-cue")].map((row) => {
         const text = row.querySelector(".subs-cue-text");
         return {
           time: row.querySelector(".subs-cue-time").textContent,
           translation: text.querySelector("b")?.textContent ?? "",
           heard: text.lastChild.textContent,
           cps: row.querySelector(".subs-cue-cps").textContent,
         };
       })`,
    );
    expect(shown.map((c) => c.heard)).toEqual(["tiny whisper", "tiny whisper"]);
    // The stand-in engine marks what it translated with the target.
    for (const c of shown) expect(c.translation).toMatch(/^\[fra_Latn\] tiny whisper/i);
    const times = shown.map((c) => c.time.split(" → ").map(clockMs));
    times.forEach(([start, end], i) => {
      expect(Math.abs(start! - SPOKEN[i]![0]!)).toBeLessThanOrEqual(250);
      expect(Math.abs(end! - SPOKEN[i]![1]!)).toBeLessThanOrEqual(250);
    });
    await app.screenshot("subtitles");

    // Saved through the desktop's download path, named after the recording and the language.
    await app.click('#subs-export-actions button[data-format="srt"]');
    const srt = await waitForFile(join(downloads, "harbour.fr.srt"));
    await app.click('#subs-export-actions button[data-format="vtt"]');
    const vtt = await waitForFile(join(downloads, "harbour.fr.vtt"));
    expect(readdirSync(downloads).sort()).toEqual(["harbour.fr.srt", "harbour.fr.vtt"]);
    expect(vtt.startsWith("WEBVTT\n\n1\n")).toBe(true);

    for (const [kind, text] of [
      ["srt", srt],
      ["vtt", vtt],
    ] as const) {
      // ffprobe reads the two cues at the times shown (the list rounds to a tenth).
      const read = ffprobeCues(join(downloads, `harbour.fr.${kind}`));
      expect(read).toHaveLength(2);
      read.forEach((cue, i) => {
        expect(Math.abs(cue.startMs - times[i]![0]!)).toBeLessThanOrEqual(50);
        expect(Math.abs(cue.endMs - times[i]![1]!)).toBeLessThanOrEqual(50);
      });
      // The document translator finds the same cues with the translated texts, and keeps the
      // file as it was when its answers change nothing.
      const asked: string[] = [];
      const out = await translateDocument(
        kind,
        new TextEncoder().encode(text),
        {
          translate: async (strings) => {
            asked.push(...strings);
            return strings;
          },
        },
        { fileName: `harbour.${kind}`, target: "deu_Latn" },
      );
      expect(asked).toEqual(shown.map((c) => c.translation));
      expect(new TextDecoder().decode(out.bytes)).toBe(text);
    }
  }, 240_000);

  it("takes a recording dragged onto the window from another tab, in place of the last results", async () => {
    const recording = join(downloads, "interview.ogg");
    copyFileSync(RECORDING, recording);
    await app.click("#tab-translate");
    const win = await windowGeometry(app.pid);
    const at = await app.execute<{ x: number; y: number }>(
      `const r = document.getElementById("input").getBoundingClientRect();
       return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`,
    );
    expect(await dragFileTo(recording, win.x + at.x, win.y + at.y)).toBe(true);
    await app.waitFor(
      `return document.getElementById("subs-filename").textContent === "interview.ogg"`,
    );
    expect(
      await app.execute<string>(
        `return document.querySelector('[role="tab"][aria-selected="true"]').id`,
      ),
    ).toBe("tab-subs");
    // The cues and files of the last recording are gone; the new one is ready to generate.
    expect(
      await app.execute(
        `return [document.querySelectorAll("#subs-cues .subs-cue").length,
                 document.getElementById("subs-export").hidden,
                 document.getElementById("subs-run").disabled]`,
      ),
    ).toEqual([0, true, false]);
    expect(await app.text("#subs-empty")).toContain("Subtitles from any video");
  }, 60_000);
});
