// @vitest-environment happy-dom
// The microphone button over a speech library whose recordings start and stop when the test says.
import { beforeEach, describe, expect, it, vi } from "vitest";
import { deferred, type Deferred } from "../../../tests/support/deferred";
import type { RecordingSession } from "../../speech/index";
import type { Clock } from "../../ui/view";
import { explainDownloadError } from "../../ui/explain";
import { TABS } from "../../shell/tabs";
import { writeTemplate } from "../../shell/template";
import { installPitch, packSizes } from "../../ui/texts";
import { createMicInput, micStartErrorText, type MicLibrary } from "./mic";
import { downloadFailure } from "../../speech/hub";

type Transcript = { text: string; detectedFlores: string | null };

interface Recording {
  language: string | undefined;
  started: Deferred<RecordingSession>;
  stopped: Deferred<Transcript>;
  session: RecordingSession & { stop: ReturnType<typeof vi.fn> };
  /** What the model's load reports while the recording starts. */
  progress: (label: string, fraction: number) => void;
}

function fakeLibrary(state = "installed", microphone = true) {
  const recordings: Recording[] = [];
  const install = deferred<void>();
  const library: MicLibrary & { recordings: Recording[]; install: typeof install } = {
    recordings,
    install,
    micSupported: () => true,
    hasAudioInput: vi.fn(async () => microphone),
    chooseSpeechModel: () => "tiny",
    speechModelState: vi.fn(async () => state),
    startRecording: vi.fn((language, progress) => {
      const started = deferred<RecordingSession>();
      const stopped = deferred<Transcript>();
      const session = { cancel: vi.fn(), stop: vi.fn(() => stopped.promise) };
      recordings.push({ language, started, stopped, session, progress });
      return started.promise;
    }),
    installSpeechModel: vi.fn(async (_key, onProgress) => {
      onProgress("Downloading the speech model…", 0.424);
      await install.promise;
    }),
  };
  return library;
}

const $ = (id: string) => document.getElementById(id)!;
const visible = (id: string) => $(id).classList.contains("visible");
const look = () => ({
  text: $("mic").textContent,
  label: $("mic").getAttribute("aria-label"),
  pressed: $("mic").getAttribute("aria-pressed"),
  busy: $("mic").getAttribute("aria-busy"),
  recording: $("mic").classList.contains("recording"),
});

function setUp(library = fakeLibrary(), source = "eng_Latn") {
  let now = 0;
  const timers: [() => void, number][] = [];
  const clock: Clock = {
    now: () => now,
    setTimeout: (fn, ms) => timers.push([fn, ms]),
    clearTimeout: () => undefined,
    setInterval: () => 0,
    clearInterval: () => undefined,
  };
  const tab = {
    from: source,
    input: "",
    errors: [] as string[],
    runs: 0,
    source: () => tab.from,
    inputText: () => tab.input,
    setSource: vi.fn((code: string) => (tab.from = code)),
    setInput: (text: string) => (tab.input = text),
    runTranslateView: () => void tab.runs++,
    setError: (text: string) => void tab.errors.push(text),
  };
  const log = vi.fn();
  const mic = createMicInput({ root: document, tab, clock, library, log });
  const press = () =>
    $("mic").dispatchEvent(
      new PointerEvent("pointerdown", { button: 0, pointerId: 1, bubbles: true }),
    );
  const release = (afterMs: number) => {
    now += afterMs;
    $("mic").dispatchEvent(
      new PointerEvent("pointerup", { button: 0, pointerId: 1, bubbles: true }),
    );
  };
  return { mic, tab, library, log, timers, press, release };
}

const settle = () => new Promise((r) => setTimeout(r, 0));

beforeEach(() => {
  document.body.innerHTML = '<div id="app"></div>';
  writeTemplate($("app"), TABS, installPitch("machine", packSizes(1, 1)), "");
});

describe("the microphone", () => {
  it("names the chosen model's download and shows itself only where the page can record", async () => {
    const unsupported = { ...fakeLibrary(), micSupported: () => false };
    await setUp(unsupported).mic.initMic();
    expect(visible("mic")).toBe(false);
    expect($("stt-install-copy").textContent).toBe(
      "Voice input runs on this device: a one-time ~154 MB download of the Quick (smaller download, faster) speech model. After that, your audio never leaves this machine. It transcribes after you stop talking (a few seconds on this CPU).",
    );
    expect($("stt-install-btn").textContent).toBe("Install voice input (~154 MB)");

    await setUp().mic.initMic();
    expect(visible("mic")).toBe(true);
    expect(look()).toEqual({
      text: "🎤",
      label: "Start voice input",
      pressed: "false",
      busy: null,
      recording: false,
    });
  });

  it("toggles with two clicks and appends the transcript to the text, then translates", async () => {
    const { mic, tab, library, press, release } = setUp();
    await mic.initMic();
    tab.input = "Hello there  ";
    press();
    release(120);
    expect(look()).toMatchObject({ text: "◼", pressed: "true", recording: true });
    expect(library.recordings[0]!.language).toBe("en");
    const [rec] = library.recordings;
    rec!.started.resolve(rec!.session);
    await settle();

    press();
    expect(look()).toMatchObject({ text: "⏳", busy: "true", recording: false });
    expect($("stt-status").textContent).toBe("Transcribing on this device…");
    rec!.stopped.resolve({ text: " small speech ", detectedFlores: "eng_Latn" });
    await vi.waitFor(() => expect(mic.state).toBe("idle"));
    expect(tab.input).toBe("Hello there small speech");
    expect(tab.runs).toBe(1);
    expect(tab.setSource).not.toHaveBeenCalled();
    expect(visible("stt-status")).toBe(false);
    expect(look().text).toBe("🎤");
  });

  it("stops a held recording as soon as it has started when the hold ended before", async () => {
    const { mic, tab, library, press, release } = setUp(fakeLibrary(), "auto");
    await mic.initMic();
    press();
    release(700);
    expect(library.recordings[0]!.language).toBeUndefined();
    const [rec] = library.recordings;
    expect(rec!.session.stop).not.toHaveBeenCalled();
    rec!.started.resolve(rec!.session);
    await vi.waitFor(() => expect(rec!.session.stop).toHaveBeenCalledOnce());
    rec!.stopped.resolve({ text: "bonjour", detectedFlores: "fra_Latn" });
    await vi.waitFor(() => expect(mic.state).toBe("idle"));
    expect(tab.setSource).toHaveBeenCalledWith("fra_Latn");
    expect(tab.input).toBe("bonjour");
  });

  it("records on Enter and Space as on a press", async () => {
    const { mic, library } = setUp();
    await mic.initMic();
    const key = (k: string) =>
      $("mic").dispatchEvent(
        new KeyboardEvent("keydown", { key: k, bubbles: true, cancelable: true }),
      );
    key("Enter");
    expect(library.startRecording).toHaveBeenCalledOnce();
    library.recordings[0]!.started.resolve(library.recordings[0]!.session);
    await settle();
    key(" ");
    expect(mic.state).toBe("transcribing");
    key("a");
    expect(library.startRecording).toHaveBeenCalledOnce();
  });

  // A click that has started a recording and a second click that stops it, up to the transcript.
  async function clickTwice() {
    const t = setUp();
    await t.mic.initMic();
    t.press();
    t.release(50);
    const [rec] = t.library.recordings;
    rec!.started.resolve(rec!.session);
    await settle();
    t.press();
    return { ...t, rec: rec! };
  }

  it("says so when nothing was heard", async () => {
    const { mic, tab, rec } = await clickTwice();
    rec.stopped.resolve({ text: "  ", detectedFlores: null });
    await vi.waitFor(() => expect(mic.state).toBe("idle"));
    expect(tab.errors.at(-1)).toBe("No speech was detected — nothing was transcribed.");
    expect(tab.runs).toBe(0);
  });

  it("explains a transcription that fails", async () => {
    const { mic, tab, log, rec } = await clickTwice();
    rec.stopped.reject(new Error("HTTP 503 from the model hub"));
    await vi.waitFor(() => expect(mic.state).toBe("idle"));
    expect(log).toHaveBeenCalledWith("[stt] transcription failed:", "HTTP 503 from the model hub");
    expect(tab.errors.at(-1)).toBe(
      `On-device transcription failed. ${explainDownloadError("HTTP 503").fix}`,
    );
  });

  it.each([
    [
      "NotAllowedError",
      "Microphone access was blocked — allow the microphone for Pelundra in your system settings, then try again.",
    ],
    [
      "SecurityError",
      "Microphone access was blocked — allow the microphone for Pelundra in your system settings, then try again.",
    ],
    ["NotFoundError", "No microphone was found on this device."],
    // What WebKit says where there is no input device at all.
    ["OverconstrainedError", "No microphone was found on this device."],
    ["AbortError", "Voice input could not start: Invalid constraint"],
  ])("explains a start refused with %s and goes back to idle", async (name, message) => {
    expect(micStartErrorText(new DOMException("Invalid constraint", name))).toBe(message);
    const { mic, tab, library, press } = setUp();
    await mic.initMic();
    press();
    library.recordings[0]!.started.reject(new DOMException("Invalid constraint", name));
    await vi.waitFor(() => expect(mic.state).toBe("idle"));
    expect(tab.errors).toEqual(["", message]);
    expect(look().recording).toBe(false);
  });

  it("shows no more of the model's load once the microphone was refused", async () => {
    const { mic, library, press } = setUp();
    await mic.initMic();
    press();
    const recording = library.recordings[0]!;
    recording.progress("Preparing the speech model…", 0.88);
    recording.started.reject(new DOMException("Invalid constraint", "OverconstrainedError"));
    await vi.waitFor(() => expect(mic.state).toBe("idle"));
    // The model goes on loading for a recording that never started.
    recording.progress("Preparing the speech model…", 0.9);
    expect(visible("stt-status")).toBe(false);
  });

  it("says there is no microphone instead of offering the model to a device without one", async () => {
    const library = fakeLibrary("absent", false);
    const { mic, tab, press, release } = setUp(library);
    await mic.initMic();
    press();
    release(50);
    await vi.waitFor(() => expect(tab.errors).toEqual(["No microphone was found on this device."]));
    expect(visible("stt-install")).toBe(false);
    expect(library.installSpeechModel).not.toHaveBeenCalled();
    expect(library.startRecording).not.toHaveBeenCalled();
  });

  it("offers the install while the model is missing, and records once it is there", async () => {
    const library = fakeLibrary("partial");
    const { mic, timers, press, release } = setUp(library);
    await mic.initMic();
    press();
    release(50);
    await vi.waitFor(() => expect(visible("stt-install")).toBe(true));
    expect(library.startRecording).not.toHaveBeenCalled();

    $("stt-install-btn").click();
    expect(($("stt-install-btn") as HTMLButtonElement).disabled).toBe(true);
    await vi.waitFor(() =>
      expect($("stt-install-status").textContent).toBe("Downloading the speech model… 42%"),
    );
    library.install.resolve();
    await vi.waitFor(() => expect(visible("stt-install")).toBe(false));
    expect(($("stt-install-btn") as HTMLButtonElement).disabled).toBe(false);
    expect($("stt-status").textContent).toBe("Voice input is ready — press the mic and talk.");
    expect(timers.map(([, ms]) => ms)).toEqual([5000]);
    timers[0]![0]();
    expect(visible("stt-status")).toBe(false);

    press();
    expect(library.startRecording).toHaveBeenCalledOnce();
  });

  it.each([
    [
      new Error("no space left on device"),
      "There is not enough free space on this machine. Free up a few gigabytes and try again — verified files are kept.",
      "no space left on device",
    ],
    // Which file broke off, and where from, is for the log only.
    [
      downloadFailure("http://127.0.0.1:8027/m/resolve/main/config.json"),
      "The speech model could not be downloaded. Check the connection and try again.",
      "the download of config.json from 127.0.0.1:8027 broke off — the connection failed or was refused. Retrying keeps the files already downloaded.",
    ],
  ])("explains a failed install (%s) and lets it be tried again", async (error, shown, logged) => {
    const library = fakeLibrary("absent");
    library.installSpeechModel = vi.fn(async () => {
      throw error;
    });
    const { mic, log, press } = setUp(library);
    await mic.initMic();
    press();
    await vi.waitFor(() => expect(visible("stt-install")).toBe(true));
    $("stt-install-btn").click();
    await vi.waitFor(() => expect($("stt-install-status").textContent).toBe(shown));
    expect(log).toHaveBeenCalledWith("[stt] model install failed:", logged);
    expect(($("stt-install-btn") as HTMLButtonElement).disabled).toBe(false);
    $("stt-install-cancel").click();
    expect(visible("stt-install")).toBe(false);
  });

  it.each([
    ["Escape", () => escapeKey($("stt-install-btn"))],
    ["Cancel", () => $("stt-install-cancel").click()],
  ])("closes the install offer on %s and offers it again on the next press", async (_, close) => {
    const { mic, press } = setUp(fakeLibrary("absent"));
    await mic.initMic();
    $("mic").focus();
    press();
    await vi.waitFor(() => expect(visible("stt-install")).toBe(true));
    // A person reaches for the card's buttons; the focus goes with them.
    $("stt-install-btn").focus();
    close();
    expect(visible("stt-install")).toBe(false);
    // The focus does not stay behind in the hidden card.
    expect(document.activeElement).toBe($("mic"));
    press();
    await vi.waitFor(() => expect(visible("stt-install")).toBe(true));
  });

  it("records with a model installed elsewhere since the tab started, without offering it", async () => {
    const library = fakeLibrary("absent");
    const { mic, press } = setUp(library);
    await mic.initMic();
    // The Subtitles tab installs the same model meanwhile.
    library.speechModelState = vi.fn(async () => "installed");
    press();
    await vi.waitFor(() => expect(library.startRecording).toHaveBeenCalledOnce());
    expect(visible("stt-install")).toBe(false);
    expect(mic.state).toBe("recording");
  });
});

function escapeKey(target: Element): void {
  target.dispatchEvent(
    new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true }),
  );
}
