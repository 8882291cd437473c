// The Dub tab in the real application: a short video of espeak-ng speech, chosen with the tab's
// file picker, is transcribed by the tiny stand-in Whisper model, translated by the stand-in
// engine and spoken by a tiny one-language voice, both downloaded from a stand-in model hub on
// 127.0.0.1; the dubbed track and the lines are saved through the download path and read back
// with ffprobe and ffmpeg.
import { execFileSync } from "node:child_process";
import { copyFileSync, mkdirSync, mkdtempSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { AUTOMATION_MODEL_HUB_KEY } from "../../web/speech/hub";
import { SPEECH_MODELS } from "../../web/speech/models";
import { startStandInHub, type StandInHub } from "../support/speech-hub/hub";
import { MMS_Q8_LEVEL, tinyMmsFiles } from "../support/speech-hub/tiny-voices";
import { tinyWhisperFiles } from "../support/speech-hub/tiny-whisper";
import { waitForFile } from "./desktop-session";
import { clickOnScreen, dragOnto } from "./page-files";
import { loopbackAccess, startApp, type AppHandle } from "./harness";
import { standInEngine, type StandInEngine } from "./stand-in";
import { clockMs, ffprobeCues, readCues, speechClip } from "./subtitle-files";

const RATE = 48_000;
// The dub is as long as its source; decoders may disagree on an Opus stream's last frame.
const LENGTH_TOLERANCE_S = 0.05;
// Where the spoken line starts in the video.
const SPEECH_STARTS_MS = 1000;
// The level the source is lowered to under a dubbed line.
const DIP = 10 ** (-13 / 20);

/** A 160×90 video with a stereo 48 kHz track: 1 s of silence, a spoken line, 1.5 s of silence. */
function makeVideo(dir: string): string {
  const speech = join(dir, "line.wav");
  const video = join(dir, "talk.webm");
  execFileSync("espeak-ng", [
    "-v",
    "en",
    "-w",
    speech,
    "Good evening, and welcome to the harbour.",
  ]);
  execFileSync("ffmpeg", [
    ...["-v", "error", "-y", "-f", "lavfi", "-i", "color=c=0x23395d:s=160x90:r=10", "-i", speech],
    "-filter_complex",
    `[1:a]adelay=${SPEECH_STARTS_MS}:all=1,apad=pad_dur=1.5,aresample=48000,aformat=channel_layouts=stereo[a]`,
    ...["-map", "0:v", "-map", "[a]", "-shortest", "-c:v", "libvpx", "-b:v", "50k"],
    ...["-c:a", "libopus", "-b:a", "48k", video],
  ]);
  return video;
}

interface AudioStream {
  codec_name: string;
  sample_rate: string;
  channels: number;
  /** Of the whole file, in seconds. */
  duration: number;
}

function audioStream(path: string): AudioStream {
  const out = execFileSync(
    "ffprobe",
    [
      ...["-v", "error", "-of", "json", "-select_streams", "a:0"],
      ...["-show_entries", "stream=codec_name,sample_rate,channels:format=duration", path],
    ],
    { encoding: "utf8" },
  );
  const probed = JSON.parse(out) as {
    streams: Omit<AudioStream, "duration">[];
    format: { duration: string };
  };
  return { ...probed.streams[0]!, duration: Number(probed.format.duration) };
}

/** The first channel of the first audio track as float samples at 48 kHz, decoded by ffmpeg. */
function firstChannel(path: string): Float32Array {
  const raw = execFileSync(
    "ffmpeg",
    [
      ...["-v", "error", "-i", path, "-map", "0:a:0", "-af", "pan=mono|c0=c0"],
      ...["-ar", String(RATE), "-f", "f32le", "-"],
    ],
    { maxBuffer: 64 * 1024 * 1024 },
  );
  return new Float32Array(raw.buffer, raw.byteOffset, raw.length / 4);
}

const span = (samples: Float32Array, fromMs: number, toMs: number) =>
  samples.subarray(Math.round((fromMs * RATE) / 1000), Math.round((toMs * RATE) / 1000));
const mean = (s: Float32Array) => s.reduce((a, b) => a + b, 0) / s.length;
const rms = (s: Float32Array, offset = 0) =>
  Math.sqrt(s.reduce((a, b) => a + (b - offset) ** 2, 0) / s.length);

/** The cues of an SRT file: number, times in ms and text lines. */
function parseSrt(text: string) {
  const ms = (t: string) => {
    const [h, m, rest] = t.split(":");
    const [s, milli] = rest!.split(",");
    return ((Number(h) * 60 + Number(m)) * 60 + Number(s)) * 1000 + Number(milli);
  };
  return text
    .trimEnd()
    .split("\n\n")
    .map((block) => {
      const [n, times, ...lines] = block.split("\n");
      const [start, end] = times!.split(" --> ");
      return { n: Number(n), startMs: ms(start!), endMs: ms(end!), lines };
    });
}

/** The application on the stand-in engine, and the stand-in hub it downloads the models from. */
interface DubApp {
  app: AppHandle;
  hub: StandInHub;
  engine: StandInEngine;
}

/**
 * Starts the application with a stand-in hub serving the tiny speech model and the Spanish
 * voice; its saves go into `downloads`, and with `pageConsole` the page's console goes to the
 * driver's output.
 */
async function startDubApp(downloads: string, pageConsole = false): Promise<DubApp> {
  mkdirSync(downloads);
  const hub = await startStandInHub(
    new Map([
      [SPEECH_MODELS.tiny.id, tinyWhisperFiles()],
      ["Xenova/mms-tts-spa", tinyMmsFiles()],
    ]),
  );
  const engine = standInEngine();
  try {
    const app = await startApp({
      env: {
        ...engine.env,
        PELUNDRA_DOWNLOAD_DIR: downloads,
        ...(pageConsole ? { PELUNDRA_CONSOLE: "1" } : {}),
        ...loopbackAccess(hub.url),
      },
    });
    return { app, hub, engine };
  } catch (e) {
    await hub.close();
    engine.remove();
    throw e;
  }
}

/** Ends what `startDubApp` started, as far as it started, and removes `work`. */
async function stopDubApp(started: Partial<DubApp>, work: string): Promise<void> {
  await started.app?.dispose();
  await started.hub?.close();
  started.engine?.remove();
  rmSync(work, { recursive: true, force: true });
}

describe("the Dub tab", () => {
  const work = mkdtempSync(join(tmpdir(), "pelundra-dub-"));
  const downloads = join(work, "downloads");
  let video = "";
  let engine: StandInEngine;
  let hub: StandInHub;
  let app: AppHandle;
  beforeAll(async () => {
    video = makeVideo(work);
    ({ app, hub, engine } = await startDubApp(downloads));
  }, 180_000);
  afterAll(() => stopDubApp({ app, hub, engine }, work));

  it("dubs a chosen video into Spanish and saves the track and the lines", async () => {
    await app.find("#main-ui.visible", 20_000);
    // The model hub's address is configuration; a driven page takes a stand-in's from storage,
    // for the speech model and the voice alike.
    await app.execute(
      `localStorage.setItem(arguments[0], arguments[1])`,
      AUTOMATION_MODEL_HUB_KEY,
      hub.url,
    );

    await app.click("#tab-dub");
    expect(await app.text("#dub-empty")).toContain("Dub any video into another language");
    await app.screenshot("dub-empty");
    await app.upload("#dub-file", video);
    await app.waitFor(`return document.getElementById("dub-filename").textContent === "talk.webm"`);
    expect(await app.execute<string>(`return document.getElementById("dub-to").value`)).toBe(
      "spa_Latn",
    );
    await app.waitFor(`return document.getElementById("dub-notice").textContent !== ""`);
    expect(await app.text("#dub-notice")).toBe(
      "One-time download: the speech model (~154 MB) and the 39 MB voice. After that this runs entirely offline.",
    );

    await app.click("#dub-run");
    await app.waitFor(
      `return !document.getElementById("dub-export").hidden ||
              document.getElementById("dub-error").textContent`,
      150_000,
    );
    expect(
      await app.execute<string>(`return document.getElementById("dub-error").textContent`),
    ).toBe("");
    const shown = await app.execute<
      { time: string; translation: string; heard: string; note: string }[]
    >(
      `return [...document.querySelectorAll("#dub-groups .subs-cue")].map((row) => ({
         time: row.querySelector(".subs-cue-time").textContent,
         translation: row.querySelector(".subs-cue-text b").textContent,
         heard: row.querySelector(".subs-cue-text").lastChild.textContent,
         note: row.querySelector(".subs-cue-cps")?.textContent ?? "",
       }))`,
    );
    // The stand-in engine marks what it translated with the target.
    expect(shown).toEqual([
      {
        time: expect.stringMatching(/^0:0\d\.\d → 0:0\d\.\d$/),
        translation: "[spa_Latn] tiny whisper",
        heard: "tiny whisper",
        note: expect.stringMatching(/^\d+ ms of silence added$/),
      },
    ]);
    const source = audioStream(video);
    // The source's sound as ffmpeg decodes it (the video track runs a little longer).
    const heard = firstChannel(video);
    const sourceSeconds = heard.length / RATE;
    expect(await app.text("#dub-count")).toBe(`1 line · ${Math.round(sourceSeconds)}s`);
    // The player holds the dub: it reads the track's length from the WAV it was given.
    const playerSeconds = await app.waitFor<number>(
      `const a = document.getElementById("dub-audio");
       return !a.hidden && Number.isFinite(a.duration) && a.duration > 0 && a.duration`,
      20_000,
    );
    expect(Math.abs(playerSeconds - sourceSeconds)).toBeLessThanOrEqual(LENGTH_TOLERANCE_S);
    // Everything it needed is installed now.
    await app.waitFor(`return document.getElementById("dub-notice").textContent === ""`);
    // Both downloads came from the stand-in hub.
    expect(hub.requests.some((p) => p.startsWith(`${SPEECH_MODELS.tiny.id}/`))).toBe(true);
    expect(hub.requests).toContain("Xenova/mms-tts-spa/resolve/main/onnx/model_quantized.onnx");
    await app.screenshot("dub");

    await app.click("#dub-save-wav");
    await app.click("#dub-save-srt");
    await waitForFile(join(downloads, "talk.es.wav"));
    const srt = await waitForFile(join(downloads, "talk.es.srt"));
    expect(readdirSync(downloads).sort()).toEqual(["talk.es.srt", "talk.es.wav"]);

    // The track: 16-bit PCM at the source's rate, with its channels, as long as it.
    const wavPath = join(downloads, "talk.es.wav");
    const dubbed = audioStream(wavPath);
    expect(dubbed).toMatchObject({
      codec_name: "pcm_s16le",
      sample_rate: String(RATE),
      channels: 2,
    });
    expect(source).toMatchObject({ sample_rate: String(RATE), channels: 2 });
    expect(Math.abs(dubbed.duration - sourceSeconds)).toBeLessThanOrEqual(LENGTH_TOLERANCE_S);

    // The lines: one cue at the times shown, with the translation and no blank line inside.
    const cues = parseSrt(srt);
    expect(cues).toEqual([
      {
        n: 1,
        startMs: expect.any(Number),
        endMs: expect.any(Number),
        lines: ["[spa_Latn] tiny whisper"],
      },
    ]);
    // ffprobe reads the same single cue.
    expect(ffprobeCues(join(downloads, "talk.es.srt"))).toEqual([
      { startMs: cues[0]!.startMs, endMs: cues[0]!.endMs },
    ]);
    const [shownStart] = shown[0]!.time.split(" → ").map(clockMs);
    expect(Math.abs(cues[0]!.startMs - shownStart!)).toBeLessThanOrEqual(50);
    // The line starts where the speech does, a second in (the model hears 20 ms frames).
    expect(Math.abs(cues[0]!.startMs - SPEECH_STARTS_MS)).toBeLessThanOrEqual(100);

    // Under the line the voice (a steady level from the tiny voice) plays over the source
    // lowered to the dip; the second before the line is as silent as the source's; a little
    // after the short line the source is back at its own level.
    const mix = firstChannel(wavPath);
    const at = cues[0]!.startMs;
    const underLine = span(mix, at + 20, at + 110);
    expect(mean(underLine)).toBeCloseTo(MMS_Q8_LEVEL, 1);
    const lowered = rms(underLine, mean(underLine)) / rms(span(heard, at + 20, at + 110));
    expect(lowered).toBeGreaterThan(DIP * 0.6);
    expect(lowered).toBeLessThan(DIP * 1.6);
    expect(rms(span(mix, 100, 900))).toBeLessThan(0.01);
    const after = rms(span(mix, at + 500, at + 1500)) / rms(span(heard, at + 500, at + 1500));
    expect(after).toBeGreaterThan(0.9);
    expect(after).toBeLessThan(1.1);
  }, 240_000);
});

describe("the Dub tab with a voice to download, files without speech and drops", () => {
  const work = mkdtempSync(join(tmpdir(), "pelundra-dub-more-"));
  const downloads = join(work, "downloads");
  let engine: StandInEngine;
  let hub: StandInHub;
  let app: AppHandle;
  beforeAll(async () => {
    ({ app, hub, engine } = await startDubApp(downloads, true));
  }, 180_000);
  afterAll(() => stopDubApp({ app, hub, engine }, work));

  const textOf = (id: string) =>
    app.execute<string>(`return document.getElementById(arguments[0]).textContent`, id);
  const hidden = (id: string) =>
    app.execute<boolean>(`return document.getElementById(arguments[0]).hidden`, id);
  /** Presses Dub and waits for the run's end: the export row, or the error line. */
  const dub = async () => {
    await app.click("#dub-run");
    // The button stays disabled while the run goes on; the last run's results show till then.
    await app.waitFor(
      `return !document.getElementById("dub-run").disabled &&
              (!document.getElementById("dub-export").hidden ||
               document.getElementById("dub-error").textContent)`,
      150_000,
    );
  };
  const shows = (id: string, name: string) =>
    app.waitFor(
      `return document.getElementById(arguments[0]).textContent === arguments[1]`,
      20_000,
      id,
      name,
    );

  it("says in plain words that the voice's download broke off, then dubs", async () => {
    await app.find("#main-ui.visible", 20_000);
    await app.execute(
      `localStorage.setItem(arguments[0], arguments[1])`,
      AUTOMATION_MODEL_HUB_KEY,
      hub.url,
    );
    const clip = speechClip(join(work, "talk.wav"), 4000, { speechStartsMs: 1000, rate: 48_000 });
    await app.click("#tab-dub");
    await app.upload("#dub-file", clip);
    await shows("dub-filename", "talk.wav");
    // Only the voice has these files (both its weights): the speech model downloads whole.
    hub.faults.set("onnx/model_quantized.onnx", { cutAfter: 100 });
    hub.faults.set("onnx/model.onnx", { cutAfter: 100 });
    await dub();
    expect(await textOf("dub-error")).toBe(
      "The voice could not be downloaded. Check the connection and try again.",
    );
    await expect
      .poll(() => app.driverOutput(), { timeout: 20_000 })
      .toMatch(
        new RegExp(
          `\\[tts\\] voice install failed: the download of onnx/model(?:_quantized)?\\.onnx from 127\\.0\\.0\\.1:${new URL(hub.url).port} broke off`,
        ),
      );
    hub.faults.clear();
    await dub();
    expect(await textOf("dub-error")).toBe("");
    await app.click("#dub-save-wav");
    await waitForFile(join(downloads, "talk.es.wav"));
  }, 300_000);

  it("says a file without speech has none, and offers nothing to save", async () => {
    const quiet = speechClip(join(work, "quiet.wav"), 6000, { rate: 48_000 });
    await app.upload("#dub-file", quiet);
    await shows("dub-filename", "quiet.wav");
    await dub();
    expect(await textOf("dub-error")).toBe("No speech was found in this file — nothing to write.");
    expect(await hidden("dub-export")).toBe(true);
    expect(await textOf("dub-label")).not.toBe("Done");
    await app.screenshot("dub-no-speech");
  }, 240_000);

  it("takes audio dropped while it shows, ends its last line with the audio, and asks before a drop replaces an unsaved dub", async () => {
    // A short last word at 11.4 s, shown at least a second, in a clip of exactly 12.000 s.
    const clip = speechClip(join(work, "late.wav"), 12_000, {
      speechStartsMs: 11_400,
      speechMs: 300,
      rate: 48_000,
    });
    expect(await dragOnto(app, "#view-dub", clip)).toBe(true);
    await shows("dub-filename", "late.wav");
    expect(
      await app.execute<string>(
        `return document.querySelector('[role="tab"][aria-selected="true"]').id`,
      ),
    ).toBe("tab-dub");
    expect(await textOf("subs-filename")).toBe("");
    await dub();
    expect(await textOf("dub-error")).toBe("");

    // Another drop before anything was saved: the question; Cancel keeps the dub.
    const other = speechClip(join(work, "other.wav"), 3000, { speechStartsMs: 500, rate: 48_000 });
    expect(await dragOnto(app, "#view-dub", other)).toBe(true);
    await app.waitFor(`return document.getElementById("unsaved-ask") !== null`);
    expect(await textOf("unsaved-ask-title")).toBe(
      'Save the translation "late.es.wav" before it is lost?',
    );
    await clickOnScreen(app, "#unsaved-cancel");
    await app.waitFor(`return document.getElementById("unsaved-ask") === null`);
    expect(await textOf("dub-filename")).toBe("late.wav");
    expect(await hidden("dub-export")).toBe(false);

    await app.click("#dub-save-srt");
    const cues = readCues(await waitForFile(join(downloads, "late.es.srt")));
    expect(cues.length).toBeGreaterThan(0);
    expect(cues.at(-1)!.endMs).toBeLessThanOrEqual(12_000);
    expect(cues.at(-1)!.endMs).toBeGreaterThan(11_600);

    // Saved: the next drop asks nothing.
    expect(await dragOnto(app, "#view-dub", other)).toBe(true);
    await shows("dub-filename", "other.wav");
    expect(await hidden("dub-export")).toBe(true);
  }, 300_000);
});

describe("dubbing after the hub answered a voice's files with a sign-in page", () => {
  const work = mkdtempSync(join(tmpdir(), "pelundra-dub-"));
  const downloads = join(work, "downloads");
  let video = "";
  let engine: StandInEngine;
  let hub: StandInHub;
  let app: AppHandle;
  beforeAll(async () => {
    // 241 characters: the dub is saved as "<stem>.es.wav", 243 bytes.
    const stem = "Evening news from the harbour, with the ferry timetable for the winter, "
      .repeat(4)
      .slice(0, 236);
    video = join(work, `${stem}.webm`);
    copyFileSync(makeVideo(work), video);
    ({ app, hub, engine } = await startDubApp(downloads, true));
  }, 180_000);
  afterAll(() => stopDubApp({ app, hub, engine }, work));

  /** Presses Dub and waits for the run's end: the export row, or the error line. */
  const dub = async () => {
    await app.click("#dub-run");
    await app.waitFor(
      `return !document.getElementById("dub-run").disabled &&
              (!document.getElementById("dub-export").hidden ||
               document.getElementById("dub-error").textContent)`,
      150_000,
    );
    return app.execute<string>(`return document.getElementById("dub-error").textContent`);
  };

  it("says so in words, dubs once the hub answers right, and saves under the long name", async () => {
    await app.find("#main-ui.visible", 20_000);
    await app.execute(
      `localStorage.setItem(arguments[0], arguments[1])`,
      AUTOMATION_MODEL_HUB_KEY,
      hub.url,
    );
    await app.click("#tab-dub");
    const name = video.slice(video.lastIndexOf("/") + 1);
    await app.upload("#dub-file", video);
    await app.waitFor(
      `return document.getElementById("dub-filename").textContent === arguments[0]`,
      20_000,
      name,
    );
    // The bar cuts the long name rather than running off the window.
    const bar = await app.execute<{ right: number; width: number; cut: boolean }>(
      `const n = document.getElementById("dub-filename");
       return { right: n.getBoundingClientRect().right,
                width: document.documentElement.clientWidth, cut: n.scrollWidth > n.clientWidth };`,
    );
    expect(bar.cut).toBe(true);
    expect(bar.right).toBeLessThanOrEqual(bar.width);

    for (const file of ["onnx/model_quantized.onnx", "onnx/model.onnx"]) {
      hub.faults.set(file, { html: true });
    }
    expect(await dub()).toBe(
      "The model server sent a web page instead of the voice. Try again later; the files already downloaded are kept.",
    );
    await app.screenshot("dub-voice-sign-in-page");
    await expect
      .poll(() => app.driverOutput(), { timeout: 20_000 })
      .toContain(
        "[tts] voice install failed: voice download for onnx_model_quantized.onnx returned an HTML page",
      );

    // The hub answers right again: the next Dub works in the same run of the application.
    hub.faults.clear();
    expect(await dub()).toBe("");
    expect(hub.requests).toContain("Xenova/mms-tts-spa/resolve/main/onnx/model_quantized.onnx");

    await app.click("#dub-save-wav");
    const saved = join(downloads, `${name.slice(0, -".webm".length)}.es.wav`);
    await waitForFile(saved);
    const track = audioStream(saved);
    expect(track).toMatchObject({ codec_name: "pcm_s16le", sample_rate: String(RATE) });
    expect(Math.abs(track.duration - firstChannel(video).length / RATE)).toBeLessThanOrEqual(
      LENGTH_TOLERANCE_S,
    );
    expect(readdirSync(downloads)).toEqual([saved.slice(saved.lastIndexOf("/") + 1)]);
  }, 400_000);
});
