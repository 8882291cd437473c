// The Subtitles tab in the real application: a recording chosen with the tab's file picker is
// transcribed on the device (the tiny stand-in Whisper model, installed from the page's store),
// its cues translated by the stand-in engine and saved as SRT and WebVTT through the download
// path; the saved files are read back by ffprobe and by the document translator.
import { execFileSync } from "node:child_process";
import {
  copyFileSync,
  mkdtempSync,
  readFileSync,
  readdirSync,
  rmSync,
  truncateSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { translateDocument } from "../../web/formats/index";
import { AUTOMATION_MEDIA_LIMIT_KEY } from "../../web/ui/size-limits";
import { dragFileTo, waitForFile, windowGeometry } from "./desktop-session";
import { clickOnScreen, dragOnto } from "./page-files";
import { storeTinyModel } from "./speech-model";
import { startApp, type AppHandle } from "./harness";
import { standInEngine, type StandInEngine } from "./stand-in";
import { clockMs, ffprobeCues, readCues, speechClip } from "./subtitle-files";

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
    app = await startApp({
      env: { ...engine.env, PELUNDRA_DOWNLOAD_DIR: downloads, PELUNDRA_CONSOLE: "1" },
    });
  }, 120_000);
  afterAll(async () => {
    await app?.dispose();
    engine?.remove();
    rmSync(downloads, { recursive: true, force: true });
    rmSync(work, { recursive: true, force: true });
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
  const work = mkdtempSync(join(tmpdir(), "pelundra-subs-"));
  const textOf = (id: string) =>
    app.execute<string>(`return document.getElementById(arguments[0]).textContent`, id);
  const cueCount = () =>
    app.execute<number>(`return document.querySelectorAll("#subs-cues .subs-cue").length`);
  /** Presses Generate and waits for the run's end: the export row, or the error line. */
  const generate = async () => {
    await app.click("#subs-run");
    // The button stays disabled while the run goes on; the last run's results show till then.
    await app.waitFor(
      `return !document.getElementById("subs-run").disabled &&
              (!document.getElementById("subs-export").hidden ||
               document.getElementById("subs-error").textContent)`,
      150_000,
    );
  };
  const choose = async (path: string, name: string) => {
    await app.upload("#subs-file", path);
    await app.waitFor(
      `return document.getElementById("subs-filename").textContent === arguments[0]`,
      20_000,
      name,
    );
  };

  it("names a saved file after the language its cues are in, not the one picked since", async () => {
    await app.click('#subs-to option[value="fra_Latn"]');
    await generate();
    expect(await textOf("subs-error")).toBe("");
    await app.click('#subs-to option[value="deu_Latn"]');
    await app.click('#subs-export-actions button[data-format="srt"]');
    const srt = await waitForFile(join(downloads, "interview.fr.srt"));
    expect(readCues(srt).map((c) => c.lines[0])).toEqual([
      "[fra_Latn] tiny whisper",
      "[fra_Latn] tiny whisper",
    ]);
    expect(readdirSync(downloads)).not.toContain("interview.srt");
  }, 240_000);

  it("asks before a drop or a pick replaces cues not saved yet", async () => {
    await app.click('#subs-to option[value=""]');
    await generate();
    expect(await cueCount()).toBe(2);
    const other = join(work, "second.ogg");
    copyFileSync(RECORDING, other);

    // Dropped onto the tab: the question comes; Cancel keeps the cues and the file.
    expect(await dragOnto(app, "#subs-cues", other)).toBe(true);
    await app.waitFor(`return document.getElementById("unsaved-ask") !== null`);
    expect(await textOf("unsaved-ask-title")).toBe(
      'Save the transcript "interview.srt" before it is lost?',
    );
    await app.screenshot("subtitles-unsaved-question");
    await clickOnScreen(app, "#unsaved-cancel");
    await app.waitFor(`return document.getElementById("unsaved-ask") === null`);
    expect(await textOf("subs-filename")).toBe("interview.ogg");
    expect(await cueCount()).toBe(2);

    // Picked: asked again; Discard takes the new file in place of the cues.
    await app.upload("#subs-file", other);
    await app.waitFor(`return document.getElementById("unsaved-ask") !== null`);
    await clickOnScreen(app, "#unsaved-discard");
    await app.waitFor(
      `return document.getElementById("subs-filename").textContent === "second.ogg"`,
    );
    expect(await cueCount()).toBe(0);
  }, 240_000);

  it("ends no cue past the end of the audio, in SRT and in WebVTT", async () => {
    // A short last word at 11.4 s, shown at least a second, in a clip of exactly 12.000 s.
    const clip = speechClip(join(work, "clip.wav"), 12_000, {
      speechStartsMs: 11_400,
      speechMs: 300,
    });
    await choose(clip, "clip.wav");
    await app.click('#subs-to option[value=""]');
    await generate();
    expect(await textOf("subs-error")).toBe("");
    await app.click('#subs-export-actions button[data-format="srt"]');
    await app.click('#subs-export-actions button[data-format="vtt"]');
    for (const name of ["clip.srt", "clip.vtt"]) {
      const cues = readCues(await waitForFile(join(downloads, name)));
      expect(cues.length).toBeGreaterThan(0);
      expect(cues.at(-1)!.endMs).toBeLessThanOrEqual(12_000);
      expect(cues.at(-1)!.endMs).toBeGreaterThan(11_600);
      expect(
        Math.max(...ffprobeCues(join(downloads, name)).map((c) => c.endMs)),
      ).toBeLessThanOrEqual(12_000);
    }
  }, 240_000);

  it("says in plain words that the sound of a damaged file cannot be read", async () => {
    const damaged = join(work, "damaged.wav");
    copyFileSync(speechClip(join(work, "whole.wav"), 2000, { speechStartsMs: 200 }), damaged);
    // Cut inside its header, as a download that broke off leaves it.
    truncateSync(damaged, 30);
    await choose(damaged, "damaged.wav");
    await generate();
    expect(await textOf("subs-error")).toBe(
      "Pelundra could not read the sound in this file. It may be damaged, or in a format that cannot be played here; try an MP3, WAV or M4A file, or a video with a standard sound track.",
    );
    await expect
      .poll(() => app.driverOutput(), { timeout: 20_000 })
      .toContain("[subs] the run failed: the page's decoder could not read the file's audio");
  }, 120_000);

  it("says that a video without a sound track has none", async () => {
    const soundless = join(work, "no-sound.webm");
    execFileSync("ffmpeg", [
      ...["-v", "error", "-y", "-f", "lavfi", "-i", "color=c=0x23395d:s=160x90:r=10:d=2"],
      ...["-c:v", "libvpx", "-b:v", "50k", "-an", soundless],
    ]);
    await choose(soundless, "no-sound.webm");
    await generate();
    expect(await textOf("subs-error")).toBe(
      "This video has no sound track, so there is no speech in it to work with.",
    );
  }, 120_000);

  it("saves subtitles of a file with a long name, and says so when a name is too long to save", async () => {
    const named = (characters: number) => {
      const stem = "Harbour master interview about the winter ferry timetable, "
        .repeat(5)
        .slice(0, characters - ".ogg".length);
      copyFileSync(RECORDING, join(work, `${stem}.ogg`));
      return stem;
    };
    const cutInBar = () =>
      app.execute<{ right: number; width: number; cut: boolean }>(
        `const n = document.getElementById("subs-filename");
         return { right: n.getBoundingClientRect().right,
                  width: document.documentElement.clientWidth, cut: n.scrollWidth > n.clientWidth };`,
      );

    // The longest name a file can have: saved as "<stem>.fr.srt" it would be 258 bytes, which
    // no file can be named. The tab says so, and the cues stay unsaved.
    const longest = named(255);
    await choose(join(work, `${longest}.ogg`), `${longest}.ogg`);
    await app.click('#subs-to option[value="fra_Latn"]');
    await generate();
    expect(await textOf("subs-error")).toBe("");
    await app.click('#subs-export-actions button[data-format="srt"]');
    await app.waitFor(`return document.getElementById("subs-error").textContent !== ""`);
    expect(await textOf("subs-error")).toBe(
      `"${longest}.fr.srt" could not be saved: File name too long`,
    );

    // 241 characters: "<stem>.fr.srt" is 244 bytes, a name a file can have. The bar cuts it
    // rather than running off the window.
    const long = named(241);
    await app.upload("#subs-file", join(work, `${long}.ogg`));
    await app.waitFor(`return document.getElementById("unsaved-ask") !== null`);
    await clickOnScreen(app, "#unsaved-discard");
    await app.waitFor(
      `return document.getElementById("subs-filename").textContent === arguments[0]`,
      20_000,
      `${long}.ogg`,
    );
    const bar = await cutInBar();
    expect(bar.cut).toBe(true);
    expect(bar.right).toBeLessThanOrEqual(bar.width);
    await app.screenshot("subtitles-long-name");
    await generate();
    expect(await textOf("subs-error")).toBe("");
    await app.click('#subs-export-actions button[data-format="srt"]');
    const srt = await waitForFile(join(downloads, `${long}.fr.srt`));
    expect(readCues(srt).map((c) => c.lines[0])).toEqual([
      "[fra_Latn] tiny whisper",
      "[fra_Latn] tiny whisper",
    ]);
    // Nothing of either save is left beside it.
    expect(readdirSync(downloads).filter((n) => n.startsWith("."))).toEqual([]);
  }, 240_000);

  it("turns down a recording one byte over the size limit, and takes one a kilobyte under", async () => {
    const limit = 1024 * 1024;
    await app.execute(
      `localStorage.setItem(arguments[0], arguments[1])`,
      AUTOMATION_MEDIA_LIMIT_KEY,
      String(limit),
    );
    const over = join(work, "over.wav");
    const under = join(work, "under.wav");
    for (const [path, size] of [
      [over, limit + 1],
      [under, limit - 1024],
    ] as const) {
      // A real recording, its length made exact with trailing bytes no reader looks at.
      speechClip(path, 30_000);
      const bytes = readFileSync(path);
      writeFileSync(path, Buffer.concat([bytes, Buffer.alloc(Math.max(0, size - bytes.length))]));
      truncateSync(path, size);
    }
    const refused =
      '"over.wav" is 1.1 MB: too large to translate here. An audio or video file can be at most 1 MB; split it into smaller files.';
    for (const how of ["dropped", "picked"]) {
      await app.click("#tab-translate");
      if (how === "dropped") expect(await dragOnto(app, "#input", over)).toBe(true);
      else {
        await app.click("#tab-subs");
        await app.upload("#subs-file", over);
      }
      await app.waitFor(`return document.getElementById("subs-error").textContent !== ""`);
      expect(await textOf("subs-error")).toBe(refused);
      expect(await textOf("subs-filename")).toBe("");
      expect(await app.execute(`return document.getElementById("subs-run").disabled`)).toBe(true);
    }
    await choose(under, "under.wav");
    expect(await textOf("subs-error")).toBe("");
    expect(await app.execute(`return document.getElementById("subs-run").disabled`)).toBe(false);
    await app.execute(`localStorage.removeItem(arguments[0])`, AUTOMATION_MEDIA_LIMIT_KEY);
  }, 120_000);
});
