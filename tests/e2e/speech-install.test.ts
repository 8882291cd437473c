// Installing the speech model from the Subtitles tab the way a real hub serves it: the hub (the
// configured address, here a stand-in on a loopback port the pages are allowed to reach) answers
// every file with a redirect to its download host (another port). A download that breaks off
// says so, and the next Install fetches only what is missing.
import { resolve } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { AUTOMATION_MODEL_HUB_KEY } from "../../web/speech/hub";
import { SPEECH_MODELS } from "../../web/speech/models";
import { startStandInHub, type StandInHub } from "../support/speech-hub/hub";
import { tinyWhisperFiles } from "../support/speech-hub/tiny-whisper";
import { loopbackAccess, startApp, type AppHandle } from "./harness";
import { standInEngine, type StandInEngine } from "./stand-in";

const RECORDING = resolve("tests/support/fixtures/speech/harbour.ogg");
const ID = SPEECH_MODELS.tiny.id;

describe("installing the speech model from a hub that redirects to its download host", () => {
  let downloads: StandInHub;
  let hub: StandInHub;
  let app: AppHandle;
  let engine: StandInEngine;
  beforeAll(async () => {
    downloads = await startStandInHub(new Map([[ID, tinyWhisperFiles()]]));
    hub = await startStandInHub(new Map([[ID, tinyWhisperFiles()]]), {
      redirectTo: downloads.url,
    });
    engine = standInEngine();
    // The page's console goes to the application's output, where the log of a failure is read.
    app = await startApp({
      env: { ...engine.env, PELUNDRA_CONSOLE: "1", ...loopbackAccess(hub.url, downloads.url) },
    });
  }, 300_000);
  afterAll(async () => {
    await app?.dispose();
    await hub?.close();
    await downloads?.close();
    engine?.remove();
  });

  const installStatus = () =>
    app.execute<string>(`return document.getElementById("subs-install-status").textContent`);

  it("says what broke off, then installs the rest and transcribes", async () => {
    await app.find("#main-ui.visible", 20_000);
    await app.execute(
      `localStorage.setItem(arguments[0], arguments[1])`,
      AUTOMATION_MODEL_HUB_KEY,
      hub.url,
    );
    // The download host drops the decoder's connection part-way, for both weights.
    downloads.faults.set("onnx/decoder_model_merged.onnx", { cutAfter: 100_000 });
    downloads.faults.set("onnx/decoder_model_merged_quantized.onnx", { cutAfter: 100_000 });

    await app.click("#tab-subs");
    await app.upload("#subs-file", RECORDING);
    await app.waitFor(
      `return document.getElementById("subs-filename").textContent === "harbour.ogg"`,
    );
    await app.click("#subs-run");
    await app.find("#subs-install");
    await app.click("#subs-install-btn");
    await app.waitFor(
      `const t = document.getElementById("subs-install-status").textContent;
       return t !== "" && t !== "Starting download…" && !/%$/.test(t);`,
      150_000,
    );
    const failed = await installStatus();
    await app.screenshot("speech-install-broken");
    // Which file broke off, and from where, is for the log; people are told what to do.
    expect(failed).toBe(
      "The speech model could not be downloaded. Check the connection and try again.",
    );
    expect(failed).not.toMatch(/load failed|onnx|127\.0\.0\.1/i);
    // Which file broke off, and from where, stays in the log.
    await expect
      .poll(() => app.driverOutput(), { timeout: 20_000 })
      .toContain(
        `[stt] model install failed: the download of onnx/decoder_model_merged.onnx from ${new URL(hub.url).host} broke off`,
      );
    // Every file came from the download host, through the hub.
    expect(downloads.requests).toContain(`${ID}/resolve/main/config.json`);
    expect(hub.requests).toContain(`${ID}/resolve/main/config.json`);

    downloads.faults.clear();
    downloads.requests.length = 0;
    await app.click("#subs-install-btn");
    await app.waitFor(
      `return !document.getElementById("subs-export").hidden ||
              document.getElementById("subs-error").textContent ||
              /could not|failed/.test(document.getElementById("subs-install-status").textContent)`,
      150_000,
    );
    expect(await installStatus()).toBe("");
    expect(
      await app.execute<string>(`return document.getElementById("subs-error").textContent`),
    ).toBe("");
    expect(await app.text("#subs-count")).toBe("2 cues");
    // What was stored the first time is not fetched again.
    expect(downloads.requests).toContain(`${ID}/resolve/main/onnx/decoder_model_merged.onnx`);
    expect(downloads.requests).not.toContain(`${ID}/resolve/main/config.json`);
    expect(downloads.requests).not.toContain(`${ID}/resolve/main/onnx/encoder_model.onnx`);
  }, 320_000);
});
