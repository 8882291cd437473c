// @vitest-environment happy-dom
import { beforeEach, describe, expect, it, vi } from "vitest";
import { deferred } from "../../../tests/support/deferred";
import {
  LANGUAGES,
  translateText,
  type TranslateOptions,
  type TranslationResult,
} from "../../pipeline/index";
import type { ViewOptions } from "../../ui/view";
import { makeAbortError } from "../../speech/abort";
import type { MediaProgress, SpeechSegment, TranscribeMediaOptions } from "../../speech/index";
import { initSubsView, SUBS_VIEW_HTML, UNAVAILABLE_TEXT, type SubsDeps } from "./view";
import { writeBilingualSrt, writeSrt, writeTranscript, writeVtt } from "../../speech/subtitles";

const $ = <T extends HTMLElement = HTMLElement>(id: string) => document.getElementById(id) as T;
const click = (id: string) => $(id).click();
const flush = () => new Promise((r) => setTimeout(r, 0));

const SEGMENTS: SpeechSegment[] = [
  { text: "Welcome to the harbour tour.", startMs: 1000, endMs: 3000 },
  { text: "The boats leave at nine.", startMs: 4000, endMs: 6500 },
];

const options = {
  engine: { id: "fake", where: "device", translate: async (t: string) => t },
  tier: () => "best",
} as unknown as ViewOptions;

interface Harness {
  deps: SubsDeps;
  translated: { text: string; options: TranslateOptions }[];
  downloads: { name: string; text: string }[];
  transcribe: ReturnType<typeof vi.fn>;
}

/** Fakes of everything the tab reaches; each test replaces what it is about. */
function harness(over: Partial<SubsDeps> = {}): Harness {
  const translated: Harness["translated"] = [];
  const downloads: Harness["downloads"] = [];
  const transcribe = vi.fn(async (_file: Blob, o: TranscribeMediaOptions = {}) => {
    o.onProgress?.({ phase: "decode", pct: 0 });
    o.onProgress?.({ phase: "decode", pct: 100 });
    o.onProgress?.({ phase: "transcribe", pct: 100, partialSegments: SEGMENTS });
    return { segments: SEGMENTS, language: "en" };
  });
  const deps: SubsDeps = {
    mediaSpeechSupported: () => true,
    chooseSpeechModel: () => "tiny",
    speechModelState: async () => "installed",
    installSpeechModel: async () => undefined,
    transcribeMedia: transcribe as unknown as SubsDeps["transcribeMedia"],
    translateText: async (text, o) => {
      translated.push({ text, options: o });
      return { text: `[${o.target}] ${text}` } as TranslationResult;
    },
    glossaryForRun: async (source, target) => [
      { source: "harbour", target: `port (${source}>${target})` } as never,
    ],
    translationMemory: () => "the memory" as never,
    download: (name, text) => downloads.push({ name, text }),
    ...over,
  };
  return { deps, translated, downloads, transcribe };
}

function open(h: Harness) {
  const panel = document.createElement("div");
  document.body.replaceChildren(panel);
  SUBS_VIEW_HTML(panel);
  return initSubsView(panel, options, h.deps);
}

const TALK = new File([new Uint8Array(8)], "talk.mp4", { type: "video/mp4" });

/** Opens the tab, hands it a file, picks a target and presses Generate; waits for the run. */
async function generate(h: Harness, target = "", file: File = TALK) {
  const view = open(h)!;
  view.accept!(file);
  $<HTMLSelectElement>("subs-to").value = target;
  click("subs-run");
  for (let i = 0; i < 20 && !$("subs-cancel").hidden; i++) await flush();
  await flush();
  return view;
}

const cueTexts = () =>
  [...document.querySelectorAll("#subs-cues .subs-cue-text")].map((n) => n.textContent);
const exportButtons = () =>
  [...document.querySelectorAll("#subs-export-actions button")].map((b) => b.textContent);
const progress = () => ({
  width: $("subs-bar").style.width,
  label: $("subs-label").textContent,
  visible: $("subs-progress").classList.contains("visible"),
});
const errorLine = () =>
  $("subs-error").classList.contains("visible") ? $("subs-error").textContent : "";

beforeEach(() => {
  document.body.replaceChildren();
});

describe("the Subtitles tab opening", () => {
  it("says only that it cannot work where the page cannot transcribe media", () => {
    const h = harness({ mediaSpeechSupported: () => false });
    expect(open(h)).toBeUndefined();
    const view = $("subs-view");
    expect(view.children).toHaveLength(1);
    expect(view.firstElementChild!.className).toBe("subs-unavailable");
    expect(view.textContent).toBe(UNAVAILABLE_TEXT);
  });

  it("offers every language after the transcript, names the model's download and waits for a file", () => {
    open(harness());
    const choices = [...$<HTMLSelectElement>("subs-to").options];
    expect(choices[0]).toMatchObject({ value: "", text: "Don't translate (transcript)" });
    expect(choices.slice(1).map((o) => o.value)).toEqual(LANGUAGES.map((l) => l.flores));
    expect(choices.find((o) => o.value === "deu_Latn")!.text).toBe("German · Deutsch");
    expect($<HTMLSelectElement>("subs-to").value).toBe("");
    expect($("subs-install-copy").textContent).toBe(
      "Subtitle generation runs on this device: a one-time ~154 MB download of the whisper-tiny speech model. After that, your media never leaves this machine.",
    );
    expect($("subs-install-btn").textContent).toBe("Install (~154 MB)");
    expect($<HTMLButtonElement>("subs-run").disabled).toBe(true);
    expect($("subs-install").hidden).toBe(true);
    expect($("subs-export").hidden).toBe(true);
  });

  it("takes a file from the picker as from a drop", async () => {
    const h = harness();
    open(h);
    const input = $<HTMLInputElement>("subs-file");
    const picked = vi.fn();
    input.addEventListener("click", picked);
    click("subs-pick");
    expect(picked).toHaveBeenCalled();
    Object.defineProperty(input, "files", { value: [TALK], configurable: true });
    input.dispatchEvent(new Event("change"));
    expect($("subs-filename").textContent).toBe("talk.mp4");
    expect($<HTMLButtonElement>("subs-run").disabled).toBe(false);
  });
});

describe("a run", () => {
  it("shows its progress: reading, transcribing, translating cue by cue", async () => {
    const seen: ReturnType<typeof progress>[] = [];
    const h = harness();
    const gate = deferred<void>();
    h.deps.transcribeMedia = async (_file, o = {}) => {
      const report = (p: MediaProgress) => {
        o.onProgress?.(p);
        seen.push(progress());
      };
      seen.push(progress());
      report({ phase: "decode", pct: 0 });
      report({ phase: "decode", pct: 100 });
      report({ phase: "transcribe", pct: 50, partialSegments: SEGMENTS.slice(0, 1) });
      expect(cueTexts()).toEqual(["Welcome to the harbour tour."]);
      await gate.promise;
      report({ phase: "transcribe", pct: 100, partialSegments: SEGMENTS });
      return { segments: SEGMENTS, language: "en" };
    };
    const translate = h.deps.translateText;
    // What each translation finds shown is the progress after the cue before it.
    h.deps.translateText = async (text, o) => {
      seen.push(progress());
      return translate(text, o);
    };
    const view = open(h)!;
    view.accept!(TALK);
    $<HTMLSelectElement>("subs-to").value = "fra_Latn";
    click("subs-run");
    await flush();
    expect($("subs-cancel").hidden).toBe(false);
    expect($<HTMLButtonElement>("subs-run").disabled).toBe(true);
    gate.resolve();
    for (let i = 0; i < 20 && !$("subs-cancel").hidden; i++) await flush();

    expect(seen).toEqual([
      { width: "0%", label: "Reading the audio…", visible: true },
      { width: "2%", label: "Reading the audio…", visible: true },
      { width: "8%", label: "Reading the audio…", visible: true },
      { width: "39%", label: "Transcribing on this device… 50%", visible: true },
      { width: "70%", label: "Transcribing on this device… 100%", visible: true },
      { width: "70%", label: "Transcribing on this device… 100%", visible: true },
      { width: "85%", label: "Translating 1/2…", visible: true },
    ]);
    expect(progress()).toEqual({ width: "100%", label: "", visible: false });
    expect($<HTMLButtonElement>("subs-run").disabled).toBe(false);
    expect($("subs-export").hidden).toBe(false);
    expect($("subs-count").textContent).toBe("2 cues");
    expect(exportButtons()).toEqual([".srt", ".vtt", ".txt", "Bilingual .srt"]);
  });

  it("translates each cue from the heard language with the run's glossary and memory", async () => {
    const h = harness();
    await generate(h, "fra_Latn");
    expect(h.transcribe).toHaveBeenCalledTimes(1);
    const [file, transcribeOptions] = h.transcribe.mock.calls[0]!;
    expect(file).toBe(TALK);
    expect(transcribeOptions).toMatchObject({ model: "tiny" });
    expect(transcribeOptions.language).toBeUndefined();
    expect(h.translated.map((t) => t.text)).toEqual(SEGMENTS.map((s) => s.text));
    for (const { options: o } of h.translated) {
      expect(o).toMatchObject({
        source: "eng_Latn",
        target: "fra_Latn",
        tier: "best",
        engine: options.engine,
        tm: "the memory",
        glossary: [{ source: "harbour", target: "port (eng_Latn>fra_Latn)" }],
      });
      // The engine finishes a cue it has started; Cancel is checked between cues.
      expect(o.signal).toBeUndefined();
    }
    expect(cueTexts()).toEqual([
      "[fra_Latn] Welcome to the harbour tour.Welcome to the harbour tour.",
      "[fra_Latn] The boats leave at nine.The boats leave at nine.",
    ]);
    expect(document.querySelector("#subs-cues b")!.textContent).toBe(
      "[fra_Latn] Welcome to the harbour tour.",
    );
  });

  it('translates from "auto" when the language was not recognised', async () => {
    const h = harness();
    h.deps.transcribeMedia = async () => ({ segments: SEGMENTS, language: "" });
    await generate(h, "deu_Latn");
    expect(h.translated.map((t) => t.options.source)).toEqual(["auto", "auto"]);
  });

  it("only transcribes without a target, and offers no bilingual file", async () => {
    const h = harness();
    await generate(h);
    expect(h.translated).toEqual([]);
    expect(cueTexts()).toEqual(SEGMENTS.map((s) => s.text));
    expect(exportButtons()).toEqual([".srt", ".vtt", ".txt"]);
  });

  it("shows each cue's times and reading speed, marking what is too fast to read", async () => {
    const h = harness();
    h.deps.transcribeMedia = async () => ({
      segments: [
        { text: "a".repeat(17), startMs: 0, endMs: 1000 },
        { text: "b".repeat(18), startMs: 65_300, endMs: 66_300 },
      ],
      language: "en",
    });
    await generate(h);
    const rows = [...document.querySelectorAll(".subs-cue")].map((row) => {
      const cps = row.querySelector(".subs-cue-cps")!;
      return [
        row.querySelector(".subs-cue-time")!.textContent,
        cps.textContent,
        cps.classList.contains("too-fast"),
        cps.getAttribute("title"),
      ];
    });
    expect(rows).toEqual([
      ["0:00.0 → 0:01.0", "17", false, "17 characters per second"],
      [
        "1:05.3 → 1:06.3",
        "18",
        true,
        "18 characters per second — above the 17 cps reading guideline",
      ],
    ]);
  });

  it("shows recognised text and file names as text, never as markup", async () => {
    const h = harness();
    const sneaky = '<img src=x onerror="alert(1)"> & "quoted"';
    h.deps.transcribeMedia = async () => ({
      segments: [{ text: sneaky, startMs: 0, endMs: 3000 }],
      language: "en",
    });
    h.deps.translateText = async () => ({ text: "<b>bold</b>" }) as TranslationResult;
    await generate(h, "fra_Latn", new File([], "<i>clip</i>.mp4"));
    expect(document.querySelector("#subs-view img, #subs-view i")).toBeNull();
    expect(cueTexts()).toEqual([`<b>bold</b>${sneaky}`]);
    expect($("subs-filename").textContent).toBe("<i>clip</i>.mp4");
  });
});

describe("a run that ends early", () => {
  it.each<[string, Partial<SubsDeps>, string]>([
    [
      "no speech",
      { transcribeMedia: async () => ({ segments: [], language: "" }) },
      "No speech was found in this file — nothing to write.",
    ],
    [
      "a file that cannot be decoded",
      {
        transcribeMedia: async () => {
          throw new Error("this file could not be decoded");
        },
      },
      "this file could not be decoded",
    ],
    [
      // Each cue goes from the language heard: a recording in the target language is the
      // person's slip, said, not copied cue by cue as its own translation.
      "a recording heard in the target language",
      {
        transcribeMedia: async () => ({ segments: SEGMENTS, language: "fr" }),
        translateText,
      },
      "Source and target are the same language.",
    ],
    [
      "a failed translation",
      {
        translateText: async () => {
          throw "engine_translate failed: the engine stopped";
        },
      },
      "engine_translate failed: the engine stopped",
    ],
  ])("after %s shows why and offers nothing", async (_name, over, message) => {
    const h = harness(over);
    await generate(h, "fra_Latn");
    expect(errorLine()).toBe(message);
    expect($("subs-export").hidden).toBe(true);
    expect(progress()).toEqual({ width: "0%", label: "", visible: false });
    expect($<HTMLButtonElement>("subs-run").disabled).toBe(false);
    expect($("subs-cancel").hidden).toBe(true);
  });

  it("keeps the translations made before a translation failed", async () => {
    let calls = 0;
    const h = harness({
      translateText: async (text) => {
        if (++calls === 2) throw new Error("the engine stopped");
        return { text: `FR ${text}` } as TranslationResult;
      },
    });
    await generate(h, "fra_Latn");
    expect(cueTexts()).toEqual([
      "FR Welcome to the harbour tour.Welcome to the harbour tour.",
      "The boats leave at nine.",
    ]);
  });

  it("stops between cues on Cancel, keeping what it showed", async () => {
    const first = deferred<TranslationResult>();
    const h = harness();
    const calls: string[] = [];
    h.deps.translateText = (text) => {
      calls.push(text);
      return first.promise;
    };
    const view = open(h)!;
    view.accept!(TALK);
    $<HTMLSelectElement>("subs-to").value = "fra_Latn";
    click("subs-run");
    for (let i = 0; i < 20 && calls.length === 0; i++) await flush();
    click("subs-cancel");
    first.resolve({ text: "Bienvenue" } as TranslationResult);
    for (let i = 0; i < 20 && !$("subs-cancel").hidden; i++) await flush();
    expect(calls).toHaveLength(1);
    expect(errorLine()).toBe("Cancelled — nothing was written.");
    expect(cueTexts()).toEqual([
      "BienvenueWelcome to the harbour tour.",
      "The boats leave at nine.",
    ]);
    expect($("subs-export").hidden).toBe(true);
    expect(progress()).toEqual({ width: "0%", label: "", visible: false });
    expect($<HTMLButtonElement>("subs-run").disabled).toBe(false);
  });

  it("passes Cancel on to the transcription", async () => {
    const h = harness();
    let signal: AbortSignal | undefined;
    h.deps.transcribeMedia = (_file, o = {}) =>
      new Promise((_resolve, reject) => {
        signal = o.signal;
        o.signal?.addEventListener("abort", () => reject(makeAbortError()));
      });
    const view = open(h)!;
    view.accept!(TALK);
    click("subs-run");
    await flush();
    click("subs-cancel");
    await flush();
    expect(signal?.aborted).toBe(true);
    expect(errorLine()).toBe("Cancelled — nothing was written.");
  });

  it("drops a running run's results when another file is chosen", async () => {
    const late = deferred<{ segments: SpeechSegment[]; language: string }>();
    const h = harness();
    h.deps.transcribeMedia = () => late.promise;
    const view = open(h)!;
    view.accept!(TALK);
    click("subs-run");
    await flush();
    view.accept!(new File([], "next.wav"));
    late.resolve({ segments: SEGMENTS, language: "en" });
    await flush();
    await flush();
    expect($("subs-filename").textContent).toBe("next.wav");
    expect(cueTexts()).toEqual([]);
    expect(errorLine()).toBe("");
    expect($("subs-cancel").hidden).toBe(true);
    expect($<HTMLButtonElement>("subs-run").disabled).toBe(false);
  });
});

describe("the speech model install", () => {
  it.each<[string, SubsDeps["speechModelState"]]>([
    ["absent", async () => "absent"],
    ["partial", async () => "partial"],
    ["unreadable", async () => Promise.reject(new Error("no storage"))],
  ])("opens instead of a run when the model is %s", async (_name, state) => {
    const h = harness({ speechModelState: state });
    await generate(h);
    expect($("subs-install").hidden).toBe(false);
    expect(h.transcribe).not.toHaveBeenCalled();
    expect($<HTMLButtonElement>("subs-run").disabled).toBe(false);
    click("subs-install-cancel");
    expect($("subs-install").hidden).toBe(true);
  });

  it("closes on Escape and gives the focus back to Generate", async () => {
    const h = harness({ speechModelState: async () => "absent" });
    await generate(h);
    expect($("subs-install").hidden).toBe(false);
    $("subs-install-btn").focus();
    $("subs-install-btn").dispatchEvent(
      new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true }),
    );
    expect($("subs-install").hidden).toBe(true);
    expect(document.activeElement).toBe($("subs-run"));
  });

  it("shows the download and starts the run by itself once installed", async () => {
    let installed = false;
    const statuses: string[] = [];
    const h = harness({
      speechModelState: async () => (installed ? "installed" : "absent"),
      installSpeechModel: async (key, onProgress) => {
        expect(key).toBe("tiny");
        statuses.push($("subs-install-status").textContent!);
        expect($<HTMLButtonElement>("subs-install-btn").disabled).toBe(true);
        onProgress?.("Downloading the speech model…", 0.426);
        statuses.push($("subs-install-status").textContent!);
        onProgress?.("", 1);
        statuses.push($("subs-install-status").textContent!);
        installed = true;
      },
    });
    await generate(h);
    click("subs-install-btn");
    for (let i = 0; i < 20 && h.transcribe.mock.calls.length === 0; i++) await flush();
    expect(statuses).toEqual(["Starting download…", "Downloading the speech model… 43%", ""]);
    expect(h.transcribe).toHaveBeenCalledTimes(1);
    expect($("subs-install").hidden).toBe(true);
    expect($<HTMLButtonElement>("subs-install-btn").disabled).toBe(false);
  });

  it("says a failed install may be retried", async () => {
    const h = harness({
      speechModelState: async () => "absent",
      installSpeechModel: async () => {
        throw new Error("download failed (HTTP 503)");
      },
    });
    await generate(h);
    click("subs-install-btn");
    await flush();
    expect($("subs-install-status").textContent).toBe(
      "The download server is unavailable right now. The server is unavailable right now — try again later.",
    );
    expect($("subs-install").hidden).toBe(false);
    expect($<HTMLButtonElement>("subs-install-btn").disabled).toBe(false);
    expect(h.transcribe).not.toHaveBeenCalled();
  });
});

describe("saving", () => {
  const save = (label: string) =>
    [...document.querySelectorAll<HTMLButtonElement>("#subs-export-actions button")]
      .find((b) => b.textContent === label)!
      .click();
  const CUES = [
    { text: SEGMENTS[0]!.text, startMs: 1000, endMs: 3000 },
    { text: SEGMENTS[1]!.text, startMs: 4000, endMs: 6500 },
  ];
  const FR = SEGMENTS.map((s) => `[fra_Latn] ${s.text}`);
  const frCues = CUES.map((c, i) => ({ ...c, text: FR[i]! }));

  it("names and writes each format of a translation", async () => {
    const h = harness();
    await generate(h, "fra_Latn");
    for (const label of [".srt", ".vtt", ".txt", "Bilingual .srt"]) save(label);
    expect(h.downloads).toEqual([
      { name: "talk.fr.srt", text: writeSrt(frCues) },
      { name: "talk.fr.vtt", text: writeVtt(frCues) },
      { name: "talk.fr.txt", text: writeTranscript(frCues) },
      { name: "talk.bilingual.srt", text: writeBilingualSrt(CUES, FR) },
    ]);
  });

  it("names a transcript without a language", async () => {
    const h = harness();
    await generate(h);
    save(".srt");
    expect(h.downloads).toEqual([{ name: "talk.srt", text: writeSrt(CUES) }]);
  });

  it.each<[string, string]>([
    ["Don't translate (transcript)", ""],
    ["another language", "deu_Latn"],
  ])("names the translation after its language once the picker shows %s", async (_name, value) => {
    const h = harness();
    await generate(h, "fra_Latn");
    $<HTMLSelectElement>("subs-to").value = value;
    save(".srt");
    expect(h.downloads).toEqual([{ name: "talk.fr.srt", text: writeSrt(frCues) }]);
  });

  it.each<[string, string, string]>([
    ["a transcript", "", 'Save the transcript "talk.srt" before it is lost?'],
    ["a translation", "fra_Latn", 'Save the translation "talk.fr.srt" before it is lost?'],
  ])("asks about %s as what it is before another file drops it", async (_what, target, asked) => {
    const h = harness();
    const view = await generate(h, target);
    view.accept!(new File([], "next.wav"));
    await vi.waitFor(() => expect($("unsaved-ask-title").textContent).toBe(asked));
    click("unsaved-cancel");
  });

  it("clears the results when another file comes and they are given up", async () => {
    const h = harness({ ask: async () => "discard" });
    const view = await generate(h, "fra_Latn");
    view.accept!(new File([], "next.wav"));
    await flush();
    expect(cueTexts()).toEqual([]);
    expect($("subs-export").hidden).toBe(true);
    expect(errorLine()).toBe("");
  });
});
