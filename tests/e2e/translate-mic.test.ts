// Voice input on the Translate tab in the real application: WebKit's mock microphone (which the
// app turns on under --automation) and the tiny stand-in speech model, which hears "small speech"
// in any sound. The model's files are put where a finished download would have left them, since
// tests cannot reach the model hub; everything after that is clicks and a held button.
import { resolve } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { UNTIMED_TEXT } from "../support/speech-hub/tiny-whisper";
import { storeTinyModel } from "./speech-model";
import { startApp, type AppHandle } from "./harness";
import { standInEngine } from "./stand-in";

const has = (id: string, cls: string) =>
  `return document.getElementById(${JSON.stringify(id)}).classList.contains(${JSON.stringify(cls)})`;
const valueOf = (id: string) => `return document.getElementById(${JSON.stringify(id)}).value`;
const OUTCOME = `const error = document.getElementById("error").textContent;
  return document.getElementById("input").value || (error && "error line: " + error);`;

// What the microphone and the tab show, for a failure's message.
const STATE = `const t = (id) => document.getElementById(id);
  return { mic: t("mic").getAttribute("aria-label"), status: t("stt-status").textContent,
           error: t("error").textContent, input: t("input").value, result: t("result").textContent };`;

describe("voice input on the Translate tab", () => {
  const engine = standInEngine();
  let app: AppHandle;
  beforeAll(async () => {
    app = await startApp({ env: engine.env });
    await app.waitFor(`return document.getElementById("main-ui").classList.contains("visible")`);
    expect(await storeTinyModel(app)).toBe("opfs");
    // The mock microphone's first opening takes seconds. A hold that ends before the recorder
    // has started leaves a recording too short to decode (see the report on the speech library),
    // so the device is opened once before the test holds the button.
    expect(
      await app.executeAsync(
        `const done = arguments[arguments.length - 1];
         navigator.mediaDevices.getUserMedia({ audio: true }).then(
           (s) => { s.getTracks().forEach((t) => t.stop()); done("opened"); }, (e) => done(String(e)));`,
      ),
    ).toBe("opened");
  }, 120_000);
  afterAll(async () => {
    await app?.dispose();
    engine.remove();
  });

  it("offers the model's install on the first press and gets ready from it", async () => {
    await app.click('#to option[value="deu_Latn"]');
    await app.waitFor(has("mic", "visible"));
    await app.click("#mic");
    await app.waitFor(has("stt-install", "visible"));
    expect(await app.text("#stt-install-btn")).toBe("Install voice input (~154 MB)");
    await app.screenshot("translate-mic-install");

    await app.click("#stt-install-btn");
    await app.waitFor(
      `return !document.getElementById("stt-install").classList.contains("visible")`,
      90_000,
    );
    expect(await app.text("#stt-status")).toBe("Voice input is ready — press the mic and talk.");
  }, 120_000);

  it("records while the button is held, then transcribes into the box and translates", async () => {
    await app.hold("#mic", 3000);
    // The text box's text, or what the error line says instead.
    const said = await app
      .waitFor<string>(OUTCOME, 60_000)
      .catch(async (e) => `${e} ${JSON.stringify(await app.execute(STATE))}`);
    expect(said).toBe(UNTIMED_TEXT);
    // Spoken English with the source on automatic: the detected language is picked.
    expect(await app.execute(valueOf("from"))).toBe("eng_Latn");
    await app.waitFor(
      `return document.getElementById("chip").classList.contains("visible")`,
      30_000,
    );
    expect(await app.text("#result")).toBe(`[deu_Latn] ${UNTIMED_TEXT}`);
  }, 120_000);

  it("toggles recording with two clicks and adds what was said after the text", async () => {
    await app.click("#mic");
    await app.waitFor(has("mic", "recording"));
    expect(
      await app.execute(`return document.getElementById("mic").getAttribute("aria-label")`),
    ).toBe("Stop and transcribe");
    await new Promise((r) => setTimeout(r, 2000));
    await app.click("#mic");
    expect(
      await app.waitFor(
        `return document.getElementById("input").value !== ${JSON.stringify(UNTIMED_TEXT)} && (() => { ${OUTCOME} })()`,
        60_000,
      ),
    ).toBe(`${UNTIMED_TEXT} ${UNTIMED_TEXT}`);
    await app.waitFor(
      `return document.getElementById("result").textContent.trim() === ${JSON.stringify(
        `[deu_Latn] ${UNTIMED_TEXT} ${UNTIMED_TEXT}`,
      )}`,
      30_000,
    );
    expect(await app.execute(`return document.getElementById("mic").textContent`)).toBe("🎤");
    await app.screenshot("translate-after-voice-input");
  }, 120_000);
});

describe("voice input on a machine without a microphone", () => {
  const engine = standInEngine();
  let app: AppHandle;
  beforeAll(async () => {
    app = await startApp({ env: { ...engine.env, PELUNDRA_NO_MOCK_MICROPHONE: "1" } });
    await app.waitFor(`return document.getElementById("main-ui").classList.contains("visible")`);
    expect(await storeTinyModel(app)).toBe("opfs");
  }, 120_000);
  afterAll(async () => {
    await app?.dispose();
    engine.remove();
  });

  /** Presses the microphone; answers what the tab then says, or the download it offers. */
  const pressMic = async () => {
    await app.waitFor(has("mic", "visible"));
    await app.click("#mic");
    return app.waitFor<string>(
      `return document.getElementById("error").textContent ||
              (document.getElementById("stt-install").classList.contains("visible") &&
               "offered: " + document.getElementById("stt-install-btn").textContent)`,
      30_000,
    );
  };

  it("says that no microphone was found before offering the speech model", async () => {
    const said = await pressMic();
    expect(said).toBe("No microphone was found on this device.");
    expect(await app.execute(has("stt-install", "visible"))).toBe(false);
  }, 60_000);

  it("uses the model Subtitles installed, and says that no microphone was found", async () => {
    // The speech model is installed from the Subtitles tab, after the Translate tab started.
    await app.click("#tab-subs");
    await app.upload("#subs-file", resolve("tests/support/fixtures/speech/harbour.ogg"));
    await app.waitFor(
      `return document.getElementById("subs-filename").textContent === "harbour.ogg"`,
    );
    await app.click("#subs-run");
    await app.find("#subs-install");
    await app.click("#subs-install-btn");
    await app.waitFor(`return !document.getElementById("subs-export").hidden`, 150_000);

    await app.click("#tab-translate");
    const said = await pressMic();
    await app.screenshot("translate-mic-none");
    expect(said).toBe("No microphone was found on this device.");
    expect(await app.execute(`return document.getElementById("mic").textContent`)).toBe("🎤");
  }, 240_000);
});
