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

describe("installing the speech model again after a broken download and a sign-in page", () => {
  let hub: StandInHub;
  let app: AppHandle;
  let engine: StandInEngine;
  beforeAll(async () => {
    hub = await startStandInHub(new Map([[ID, tinyWhisperFiles()]]));
    engine = standInEngine();
    app = await startApp({
      env: { ...engine.env, PELUNDRA_CONSOLE: "1", ...loopbackAccess(hub.url) },
    });
  }, 300_000);
  afterAll(async () => {
    await app?.dispose();
    await hub?.close();
    engine?.remove();
  });

  const DECODERS = ["onnx/decoder_model_merged.onnx", "onnx/decoder_model_merged_quantized.onnx"];
  // Install, then what the dialog's status or the tab says once the install has ended.
  const install = async () => {
    await app.click("#subs-install-btn");
    await app.waitFor(
      `const t = document.getElementById("subs-install-status").textContent;
       return !document.getElementById("subs-export").hidden ||
              document.getElementById("subs-error").textContent ||
              (t !== "" && t !== "Starting download…" && !/%$/.test(t));`,
      150_000,
    );
    return app.execute<{ status: string; error: string }>(
      `return { status: document.getElementById("subs-install-status").textContent,
                error: document.getElementById("subs-error").textContent }`,
    );
  };

  it("installs in the same run once the hub answers right, and transcribes", async () => {
    await app.find("#main-ui.visible", 20_000);
    await app.execute(
      `localStorage.setItem(arguments[0], arguments[1])`,
      AUTOMATION_MODEL_HUB_KEY,
      hub.url,
    );
    await app.click("#tab-subs");
    await app.upload("#subs-file", RECORDING);
    await app.waitFor(
      `return document.getElementById("subs-filename").textContent === "harbour.ogg"`,
    );
    await app.click("#subs-run");
    await app.find("#subs-install");

    // First the decoder's download breaks off part-way.
    for (const file of DECODERS) hub.faults.set(file, { cutAfter: 100_000 });
    expect(await install()).toEqual({
      status: "The speech model could not be downloaded. Check the connection and try again.",
      error: "",
    });

    // Then the hub answers a sign-in page for the same file: said in words for people, the
    // technical reason in the log.
    for (const file of DECODERS) hub.faults.set(file, { html: true });
    const signIn = await install();
    await app.screenshot("speech-install-sign-in-page");
    expect(signIn).toEqual({
      status:
        "The model server sent a web page instead of the speech model. Try again later; the files already downloaded are kept.",
      error: "",
    });
    await expect
      .poll(() => app.driverOutput(), { timeout: 20_000 })
      .toContain(
        "[stt] model install failed: speech model download for onnx_decoder_model_merged.onnx returned an HTML page",
      );

    // Then it answers right: the next Install works without a restart and the run goes on.
    hub.faults.clear();
    hub.requests.length = 0;
    expect(await install()).toEqual({ status: "", error: "" });
    expect(await app.text("#subs-count")).toBe("2 cues");
    expect(hub.requests).toContain(`${ID}/resolve/main/onnx/decoder_model_merged.onnx`);
    expect(hub.requests).not.toContain(`${ID}/resolve/main/onnx/encoder_model.onnx`);
  }, 400_000);
});
