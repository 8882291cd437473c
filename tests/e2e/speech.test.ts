import { readFileSync } from "node:fs";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { TIMED_TEXT, UNTIMED_TEXT, tinyWhisperFiles } from "../support/speech-hub/tiny-whisper";
import { startApp, type AppHandle } from "./harness";
import { bundleModule } from "./page-module";

// The model's files as a download would have left them (the 8-bit rung is not needed).
const modelFiles = Object.fromEntries(
  [...tinyWhisperFiles()]
    .filter(([path]) => !path.includes("_quantized"))
    .map(([path, data]) => [path, Buffer.from(data).toString("base64")]),
);
const wav = readFileSync("tests/support/fixtures/speech/spoken.wav").toString("base64");

describe("speech recognition in the application's web view", () => {
  let app: AppHandle;
  let speech = "";
  beforeAll(async () => {
    speech = await bundleModule("tests/e2e/speech-page.ts", "PelSpeech", "es");
    app = await startApp();
  }, 120_000);
  afterAll(() => app?.dispose());

  // Loads the module once into the page, starts body with it as `s` and polls for its outcome
  // (a model load can outlast WebDriver's script time-out).
  const inPage = async <T>(body: string, ...args: unknown[]): Promise<{ ok?: T; err?: string }> => {
    const started = await app.executeAsync<{ err?: string }>(
      `const done = arguments[arguments.length - 1];
       const args = Array.from(arguments).slice(1, -1);
       const job = (window.__speechJob = { done: false });
       const run = () => {
         (async (s) => { ${body} })(window.PelSpeech).then(
           (ok) => Object.assign(job, { done: true, ok }),
           (e) => Object.assign(job, { done: true, err: String(e) + " | " + (e && e.stack) }));
         done({});
       };
       if (window.PelSpeech) return run();
       import(URL.createObjectURL(new Blob([arguments[0]], { type: "text/javascript" }))).then(
         (m) => { window.PelSpeech = m; run(); },
         (e) => done({ err: "the module did not load: " + e }));`,
      speech,
      ...args,
    );
    if (started.err) return started;
    const outcome = await app.waitFor<{ ok?: T; err?: string }>(
      "const j = window.__speechJob; return j && j.done ? { ok: j.ok, err: j.err } : null;",
      90_000,
    );
    if (outcome.err) console.log(app.driverOutput());
    return outcome;
  };

  it("stores a model in the origin-private file system and transcribes a WAV file into timed segments", async () => {
    const setUp = await inPage<{
      kind: string;
      state: string;
      mic: boolean;
      media: boolean;
      sab: boolean;
    }>(
      `const kind = await s.storeModelFiles(args[0]);
       return { kind, state: await s.speechModelState("tiny"), mic: s.micSupported(), media: s.mediaSpeechSupported(),
                sab: typeof SharedArrayBuffer === "function" };`,
      modelFiles,
    );
    expect(setUp.err).toBeFalsy();
    expect(setUp.ok).toEqual({ kind: "opfs", state: "partial", mic: true, media: true, sab: true });

    const result = await inPage<{
      segments: { text: string; startMs: number; endMs: number }[];
      language: string;
      phases: string[];
      state: string;
    }>(
      `const phases = [];
       const r = await s.transcribeMedia(s.blobOf(args[0], "audio/wav"), { onProgress: (p) => phases.push(p.phase + " " + p.pct) });
       const out = document.createElement("pre");
       out.id = "transcript";
       out.style.cssText = "font: 18px sans-serif; padding: 16px";
       out.textContent = "Detected: " + r.language + "\\n" + r.segments.map((g) => (g.startMs / 1000).toFixed(2) + "–" + (g.endMs / 1000).toFixed(2) + " s  " + g.text).join("\\n");
       document.body.append(out);
       return { ...r, phases, state: await s.speechModelState("tiny") };`,
      wav,
    );
    expect(result.err).toBeFalsy();
    const r = result.ok!;
    expect(r.language).toBe("en");
    expect(r.phases).toEqual(["decode 0", "decode 100", "transcribe 100"]);
    expect(r.segments).toHaveLength(1);
    expect(r.segments[0]!.text).toBe(TIMED_TEXT);
    // sox puts the speech between 1.51 s and 3.76 s of the file.
    expect(r.segments[0]!.startMs).toBeGreaterThanOrEqual(1400);
    expect(r.segments[0]!.startMs).toBeLessThanOrEqual(1650);
    expect(r.segments[0]!.endMs).toBeGreaterThanOrEqual(3650);
    expect(r.segments[0]!.endMs).toBeLessThanOrEqual(3900);
    // The first load from storage makes the install complete.
    expect(r.state).toBe("installed");
    await app.screenshot("speech-transcript");
  }, 120_000);

  it("records from the microphone and transcribes the recording on stop", async () => {
    const r = await inPage<{ text: string; detectedFlores: string | null; labels: string[] }>(
      `const labels = [];
       const session = await s.startRecording(undefined, (label) => labels.push(label), "tiny");
       await new Promise((ok) => setTimeout(ok, 1500));
       const result = await session.stop();
       return { ...result, labels };`,
    );
    expect(r.err).toBeFalsy();
    expect(r.ok).toMatchObject({ text: UNTIMED_TEXT, detectedFlores: "eng_Latn" });
    expect(r.ok!.labels).toContain("Transcribing on your device…");
  }, 120_000);
});
