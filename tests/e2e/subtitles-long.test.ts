// A long recording in the Subtitles tab: while the speech model is installed and ten minutes of
// speech are transcribed on the device, the page answers at once, the progress moves window by
// window, and Cancel ends the run where it stands.
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { storeTinyModel } from "./speech-model";
import { startApp, type AppHandle } from "./harness";
import { standInEngine, type StandInEngine } from "./stand-in";

/** Ten minutes of the espeak sentence, over and over, as a 16 kHz Opus file made by ffmpeg. */
function tenMinutes(dir: string): string {
  const out = join(dir, "lecture.ogg");
  execFileSync("ffmpeg", [
    ...["-v", "error", "-stream_loop", "-1"],
    ...["-i", resolve("tests/support/fixtures/speech/spoken.wav")],
    ...["-t", "600", "-ar", "16000", "-ac", "1", "-c:a", "libopus", "-b:a", "16k", out],
  ]);
  return out;
}

// Longer than any load holds a page that answers: a page that stands still this long is held by
// the work itself.
const FROZEN_MS = 30_000;

describe("a ten-minute recording in the Subtitles tab", () => {
  const work = mkdtempSync(join(tmpdir(), "pelundra-long-"));
  let engine: StandInEngine;
  let app: AppHandle;
  let recording = "";
  beforeAll(async () => {
    recording = tenMinutes(work);
    engine = standInEngine();
    app = await startApp({ env: engine.env });
  }, 120_000);
  afterAll(async () => {
    await app?.dispose();
    engine?.remove();
    rmSync(work, { recursive: true, force: true });
  });

  const label = () =>
    app.execute<string>(`return document.getElementById("subs-label").textContent`);
  /** How long the page takes to answer a trivial call, in ms. */
  const answerMs = async () => {
    const t0 = performance.now();
    await app.execute(`return document.title`);
    return performance.now() - t0;
  };

  it("keeps the page answering while it installs and transcribes, moves per window and stops at Cancel", async () => {
    await app.find("#main-ui.visible", 20_000);
    expect(await storeTinyModel(app)).toBe("opfs");
    // A timer of the page's own every 50 ms: the longest it waited, and what the page showed
    // when it stopped.
    await app.execute(
      `const watch = (window.__stall = { worst: 0, during: "" });
       const shown = () => ["subs-install-status", "subs-label"]
         .map((id) => document.getElementById(id)?.textContent ?? "").join(" | ");
       let last = performance.now();
       let seen = shown();
       setInterval(() => {
         const now = performance.now();
         if (now - last > watch.worst) Object.assign(watch, { worst: now - last, during: seen });
         last = now;
         seen = shown();
       }, 50);`,
    );

    await app.click("#tab-subs");
    await app.upload("#subs-file", recording);
    await app.waitFor(
      `return document.getElementById("subs-filename").textContent === "lecture.ogg"`,
    );
    await app.click("#subs-run");
    await app.find("#subs-install");
    await app.click("#subs-install-btn");

    // The first window's cues are listed, then the progress moves on with the next window.
    await app.waitFor(
      `return document.querySelectorAll("#subs-cues .subs-cue").length > 0`,
      150_000,
    );
    const first = await label();
    expect(first).toBe("Transcribing on this device… 5%");
    // The page answers call after call while the model works on the second window; a page held
    // by the work would answer only once the window is done, with the next one's progress.
    const answers: number[] = [];
    while ((await label()) === first) {
      answers.push(await answerMs());
      await new Promise((r) => setTimeout(r, 100));
    }
    expect(answers.length).toBeGreaterThanOrEqual(3);
    expect(await label()).toMatch(/^Transcribing on this device… 2[45]%$/);
    await app.screenshot("subtitles-long");
    // The model is at work on the third window; the page answers all the while.
    for (let i = 0; i < 5; i++) answers.push(await answerMs());
    expect(Math.max(...answers)).toBeLessThan(FROZEN_MS);
    // Nor did the page's own thread stand still at any time since Install was pressed.
    const stall = await app.execute<{ worst: number; during: string }>(`return window.__stall`);
    expect(stall.worst, `the page stopped at "${stall.during}"`).toBeLessThan(FROZEN_MS);

    // What the tab shows when Cancel is pressed, and every progress line it shows after.
    await app.execute(
      `const cancel = (window.__cancel = { at: null, after: [] });
       const label = document.getElementById("subs-label");
       const cues = () => document.querySelectorAll("#subs-cues .subs-cue").length;
       document.getElementById("subs-cancel").addEventListener("click", () => {
         cancel.at = { label: label.textContent, cues: cues() };
         new MutationObserver(() => cancel.after.push({ label: label.textContent, cues: cues() }))
           .observe(document.getElementById("subs-view"), { subtree: true, childList: true, characterData: true });
       }, { capture: true, once: true });`,
    );
    await app.click("#subs-cancel");
    await app.waitFor(
      `return document.getElementById("subs-error").textContent === "Cancelled — nothing was written."`,
      FROZEN_MS,
    );
    // The run ended in the window at work: the progress never moved on, no cue came after.
    const cancelled = await app.execute<{
      at: { label: string; cues: number };
      after: { label: string; cues: number }[];
    }>(`return window.__cancel`);
    expect(cancelled.at.label).toMatch(/^Transcribing on this device… 2[45]%$/);
    for (const shown of cancelled.after) {
      if (shown.label !== "") expect(shown.label).toBe(cancelled.at.label);
      expect(shown.cues).toBe(cancelled.at.cues);
    }
    expect(
      await app.execute(
        `return [document.getElementById("subs-cancel").hidden, document.getElementById("subs-run").disabled,
                 document.getElementById("subs-export").hidden]`,
      ),
    ).toEqual([true, false, true]);
  }, 300_000);
});
