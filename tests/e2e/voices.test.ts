import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startStandInHub, type StandInHub } from "../support/speech-hub/hub";
import {
  MMS_Q8_LEVEL,
  MMS_SAMPLE_RATE,
  PACK_SAMPLE_RATE,
  PACK_STORED_NAMES,
  SAMPLES_PER_TOKEN,
  STEP_LEVEL,
  packSamples,
  tinyMmsFiles,
  tinySupertonicFiles,
} from "../support/speech-hub/tiny-voices";
import { loopbackAccess, startApp, type AppHandle } from "./harness";
import { bundleModule, modulePage } from "./page-module";

const PACK = "pelundra/pelundra-supertonic-3-q8ve";
const MMS = "Xenova/mms-tts-eng";

interface Spoken {
  progress: number[];
  states: string[];
  stored: Record<string, string[]>;
  decoded: { length: number; sampleRate: number; seconds: number; peak: number };
  backend: string;
}

describe("neural voices in the application's web view", () => {
  let app: AppHandle;
  let hub: StandInHub;
  let run: ReturnType<typeof modulePage>;
  beforeAll(async () => {
    const code = await bundleModule("tests/e2e/voices-page.ts", "PelVoices", "es");
    hub = await startStandInHub(
      new Map([
        [PACK, tinySupertonicFiles()],
        [MMS, tinyMmsFiles()],
      ]),
    );
    app = await startApp({ env: loopbackAccess(hub.url) });
    run = modulePage(app, code, "PelVoices");
    const ready = await run(
      `m.useHub(args[0]); window.tts = m.createNeuralTts(); return true;`,
      hub.url,
    );
    expect(ready).toMatchObject({ ok: true });
  }, 180_000);
  afterAll(async () => {
    await app?.dispose();
    await hub?.close();
  });

  // Installs, speaks and uninstalls a voice the way the Dub tab does, and shows the outcome.
  const speak = (id: string, text: string) =>
    run<Spoken>(
      `const [id, text] = args;
       const progress = [];
       const states = [await tts.state(id)];
       await tts.install(id, (p) => progress.push(p));
       states.push(await tts.state(id));
       const { audio, sampleRate } = await tts.synthesize(text, id);
       const decoded = await m.decodeAsWav(audio, sampleRate);
       const backend = tts.backend();
       const stored = await m.storedVoices();
       // The outcomes stay above whatever screen the page shows at first start.
       let board = document.getElementById("voice-results");
       if (!board) {
         board = document.createElement("div");
         board.id = "voice-results";
         board.style.cssText = "position: fixed; inset: 0 0 auto 0; z-index: 2147483647; background: #fff; color: #111";
         document.body.append(board);
       }
       const line = document.createElement("p");
       line.className = "voice-result";
       line.style.cssText = "font: 18px sans-serif; padding: 8px 16px; margin: 0";
       line.textContent = id + " said “" + text + "”: " + decoded.seconds.toFixed(3) + " s at " + decoded.sampleRate + " Hz, peak " + decoded.peak.toFixed(3) + " (" + backend + ")";
       board.append(line);
       await tts.uninstall(id);
       states.push(await tts.state(id));
       return { progress, states, stored, decoded, backend };`,
      id,
      text,
    );

  it("installs a voice of the pack from the hub, speaks with it, and uninstalls it", async () => {
    const r = await speak("supertonic-ita", "Ciao mondo");
    expect(r.err).toBeFalsy();
    const { progress, states, stored, decoded, backend } = r.ok!;
    expect(states).toEqual(["absent", "installed", "absent"]);
    expect(progress[0]).toBe(0);
    expect(progress.at(-1)).toBe(100);
    expect(hub.requests.filter((p) => p.startsWith(PACK))).toHaveLength(7);
    expect(stored).toEqual({
      "supertonic-3-q8ve": PACK_STORED_NAMES,
      "supertonic-ita": ["manifest.json"],
    });
    // "<it>Ciao mondo.</it>" is 20 tokens; every sample carries the four denoising steps.
    expect(decoded.sampleRate).toBe(PACK_SAMPLE_RATE);
    expect(decoded.length).toBe(packSamples(20));
    expect(decoded.peak).toBeCloseTo(4 * STEP_LEVEL, 3);
    expect(backend).toBe("wasm");
    expect((await run<Record<string, string[]>>("return m.storedVoices();")).ok).toEqual({});
  }, 120_000);

  it("installs a one-language voice through the speech library, speaks, and uninstalls it", async () => {
    hub.requests.length = 0;
    const r = await speak("mms-eng", "Hello world");
    expect(r.err).toBeFalsy();
    const { states, stored, decoded, backend } = r.ok!;
    expect(states).toEqual(["absent", "installed", "absent"]);
    expect(hub.requests.filter((p) => p.includes("onnx/"))).toEqual([
      `${MMS}/resolve/main/onnx/model_quantized.onnx`,
    ]);
    expect(stored["mms-eng"]).toEqual([
      "config.json",
      "manifest.json",
      "onnx_model_quantized.onnx",
      "tokenizer.json",
      "tokenizer_config.json",
    ]);
    expect(decoded.sampleRate).toBe(MMS_SAMPLE_RATE);
    expect(decoded.length).toBe("Hello world".length * SAMPLES_PER_TOKEN);
    expect(decoded.peak).toBeCloseTo(MMS_Q8_LEVEL, 3);
    expect(backend).toBe("wasm");
    await app.find(".voice-result");
    await app.screenshot("voices-spoken");
  }, 120_000);
});
