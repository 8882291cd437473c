// Memory of a long transcription in the application: the web process's growth while the
// Subtitles tab transcribes 30 minutes of speech, as a ratio of the size of the recording's
// 16 kHz mono samples (what holding the recording whole for recognition would take) and beside a
// 21-second file's growth. The growth is the largest rise of any web process's resident memory
// (VmRSS, read every 100 ms) over what it held before the run: the lowest of its readings over
// 5 s of waiting with the file chosen, once what the last run left has had time to go (a single
// reading right away lands anywhere on the collector's rise and fall, which moved the figure by
// more than the recording's samples from one run to the next). A long run moves to a fresh
// worker every two minutes of audio, and each one loads the model again: what those loads took
// is printed beside the run's own time.
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { afterAll, beforeAll, expect, it } from "vitest";
import { startApp, type AppHandle } from "../../e2e/harness";
import { bundleModule } from "../../e2e/page-module";
import { rssMB, webProcesses } from "../../e2e/processes";
import { standInEngine, type StandInEngine } from "../../e2e/stand-in";
import { tinyWhisperFiles } from "../../support/speech-hub/tiny-whisper";

const modelFiles = Object.fromEntries(
  [...tinyWhisperFiles()]
    .filter(([path]) => !path.includes("_quantized"))
    .map(([path, data]) => [path, Buffer.from(data).toString("base64")]),
);

/** The espeak sentence over and over for `seconds`, as 16 kHz Opus written by ffmpeg. */
function recording(dir: string, seconds: number): string {
  const out = join(dir, `speech-${seconds}s.ogg`);
  execFileSync("ffmpeg", [
    ...["-v", "error", "-stream_loop", "-1"],
    ...["-i", resolve("tests/support/fixtures/speech/spoken.wav")],
    ...["-t", String(seconds), "-ar", "16000", "-ac", "1", "-c:a", "libopus", "-b:a", "16k", out],
  ]);
  return out;
}

// With SPEECH_MEMORY_TRACE set, each web process's memory every 2 s of a run and when its peak
// came, beside the page's speech lines as they appear (each fresh worker's load), to see where a
// figure comes from (while the sound is read, during the windows, when a worker starts).
const trace = !!process.env.SPEECH_MEMORY_TRACE;

const work = mkdtempSync(join(tmpdir(), "pelundra-speech-memory-"));
let engine: StandInEngine;
let app: AppHandle;
beforeAll(async () => {
  engine = standInEngine();
  // The page's console goes to the application's output, where each fresh worker's load is read.
  app = await startApp({ env: { ...engine.env, PELUNDRA_CONSOLE: "1" } });
}, 120_000);
afterAll(async () => {
  await app?.dispose();
  engine?.remove();
  rmSync(work, { recursive: true, force: true });
});

it("measures the web process's growth while 30 minutes are transcribed", async () => {
  const short = recording(work, 21);
  const long = recording(work, 30 * 60);
  await app.find("#main-ui.visible", 20_000);
  const speech = await bundleModule("tests/e2e/speech-page.ts", "PelSpeech", "es");
  await app.executeAsync(
    `const done = arguments[arguments.length - 1];
     import(URL.createObjectURL(new Blob([arguments[0]], { type: "text/javascript" })))
       .then((m) => m.storeModelFiles(arguments[1])).then(done, done);`,
    speech,
    modelFiles,
  );
  await app.click("#tab-subs");

  /** Transcribes one file through the tab; the largest growth of any web process, in MB. */
  const growth = async (file: string, install: boolean): Promise<{ mb: number; ms: number }> => {
    // The cues of a finished run are kept until they are saved: choosing the next file asks
    // first, and the bench gives them up, as a person who does not want them would.
    const asks = await app.execute<boolean>(
      `return !document.getElementById("subs-export").hidden`,
    );
    await app.upload("#subs-file", file);
    if (asks) {
      await app.click("#unsaved-discard");
      await app.waitFor(
        `return !document.getElementById("unsaved-ask") &&
                document.getElementById("subs-export").hidden`,
      );
    }
    await app.waitFor(`return document.getElementById("subs-run").disabled === false`);
    const pids = webProcesses(app.pid);
    const before = new Map(pids.map((p) => [p, rssMB(p)]));
    for (let i = 0; i < 50; i++) {
      await new Promise((r) => setTimeout(r, 100));
      for (const p of pids) before.set(p, Math.min(before.get(p)!, rssMB(p)));
    }
    const peak = new Map(before);
    const peakAt = new Map(pids.map((p) => [p, 0]));
    let ticks = 0;
    let seen = app.driverOutput().length;
    const started = performance.now();
    const timer = setInterval(() => {
      ticks++;
      for (const p of pids) {
        const now = rssMB(p);
        if (now <= peak.get(p)!) continue;
        peak.set(p, now);
        peakAt.set(p, ticks / 10);
      }
      if (!trace) return;
      const output = app.driverOutput();
      for (const [line] of output.slice(seen).matchAll(/\[stt\][^\n]*/g))
        process.stdout.write(`speech memory trace: ${(ticks / 10).toFixed(1)} s ${line}\n`);
      seen = output.length;
      if (ticks % 20 === 0) {
        const now = pids.map((p) => `${p}: ${rssMB(p).toFixed(0)} MB`).join(", ");
        process.stdout.write(`speech memory trace: ${(ticks / 10).toFixed(0)} s ${now}\n`);
      }
    }, 100);
    try {
      await app.click("#subs-run");
      if (install) {
        await app.find("#subs-install");
        await app.click("#subs-install-btn");
      }
      await app.waitFor(
        `return !document.getElementById("subs-export").hidden ||
                document.getElementById("subs-error").textContent`,
        900_000,
      );
    } finally {
      clearInterval(timer);
    }
    expect(await app.execute(`return document.getElementById("subs-error").textContent`)).toBe("");
    if (trace) {
      const peaks = pids.map((p) => `${p}: ${peak.get(p)!.toFixed(0)} MB at ${peakAt.get(p)} s`);
      const from = pids.map((p) => `${p}: ${before.get(p)!.toFixed(0)} MB`).join(", ");
      process.stdout.write(`speech memory trace: from ${from}; peak ${peaks.join(", ")}\n`);
    }
    return {
      mb: Math.max(...pids.map((p) => (peak.get(p) ?? 0) - (before.get(p) ?? 0))),
      ms: performance.now() - started,
    };
  };
  const loads = () =>
    [
      ...app
        .driverOutput()
        .matchAll(/\[stt\] the next speech worker loaded the model in (\d+) ms/g),
    ].map((m) => Number(m[1]));

  // The first run installs the model and starts the worker; the second is the reference.
  await growth(short, true);
  const { mb: shortMB } = await growth(short, false);
  const loadsBefore = loads().length;
  const { mb: longMB, ms: longMs } = await growth(long, false);
  const fresh = loads().slice(loadsBefore);
  const loadMs = fresh.reduce((a, b) => a + b, 0);
  const samplesMB = (30 * 60 * 16000 * 4) / 2 ** 20;
  const lines = [
    `21 s of speech: the web process grew ${shortMB.toFixed(0)} MB`,
    `30 min of speech: the web process grew ${longMB.toFixed(0)} MB; its 16 kHz mono samples are ${samplesMB.toFixed(0)} MB`,
    `growth / 16 kHz mono samples = ${(longMB / samplesMB).toFixed(2)} (aim: at most 1.5)`,
    `30 min of speech took ${(longMs / 1000).toFixed(0)} s in ${fresh.length + 1} workers; the ${fresh.length} fresh ones loaded the model in ${Math.min(...fresh)} to ${Math.max(...fresh)} ms each, ${(loadMs / 1000).toFixed(0)} s in all`,
    `model loads / the run's time = ${(loadMs / longMs).toFixed(3)}`,
  ];
  process.stdout.write(lines.map((l) => `speech memory: ${l}\n`).join(""));
}, 1_200_000);
