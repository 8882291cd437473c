// @vitest-environment happy-dom
import { beforeEach, describe, expect, it, vi } from "vitest";
import { deferred } from "../../../tests/support/deferred";
import { LANGUAGES, type TranslateOptions, type TranslationResult } from "../../pipeline/index";
import type { ViewOptions } from "../../ui/view";
import { DubTtsUnavailableError } from "../../speech/dub";
import { dubFileName } from "./texts";
import {
  DUB_UNAVAILABLE_TEXT,
  DUB_UNDECODABLE_TEXT,
  DUB_VIEW_HTML,
  openDubView,
  type DubDeps,
} from "./view";
import type { SpeechSegment, TranscribeMediaOptions } from "../../speech/index";
import type { NeuralTts, NeuralVoice } from "../../speech/voices/index";
import { downloadFailure } from "../../speech/hub";

const $ = <T extends HTMLElement = HTMLElement>(id: string) => document.getElementById(id) as T;
const flush = () => new Promise((r) => setTimeout(r, 0));
const settle = async () => {
  for (let i = 0; i < 10; i++) await flush();
};

// Two lines, 2 s apart, in 10 s of media: the first may use 3.9 s, the second 4.9 s.
const SEGMENTS: SpeechSegment[] = [
  { text: "Welcome to the harbour.", startMs: 1000, endMs: 3000 },
  { text: "The boats leave at nine.", startMs: 5000, endMs: 6000 },
];
// The fake voice speaks at 1000 samples a second: 2 s for the first line (padded into its slot),
// 5.5 s for the second (sped up 12%, not enough to warn about).
const VOICE_RATE = 1000;
const SPOKEN_MS: Record<string, number> = {
  "[spa_Latn] Welcome to the harbour.": 2000,
  "[spa_Latn] The boats leave at nine.": 5500,
};
const MEDIA_MS = 10_000;

const options = {
  engine: { id: "fake", where: "device", translate: async (t: string) => t },
  tier: () => "best",
} as unknown as ViewOptions;

const VOICE: NeuralVoice = {
  id: "mms-spa",
  lang: "spa",
  name: "Spanish",
  sizeMB: 39,
  providerId: "mms",
  modelId: "Xenova/mms-tts-spa",
};

interface Harness {
  deps: DubDeps;
  tts: NeuralTts;
  /** The progress row as each fake saw it when called: "<width> <label>". */
  seen: string[];
  translated: { text: string; options: TranslateOptions }[];
  glossaryReads: [string, string][];
  created: string[];
  revoked: string[];
  blobs: { name: string; blob: Blob }[];
  texts: { name: string; text: string }[];
}

const progressNow = () =>
  $("dub-progress").classList.contains("visible")
    ? `${$("dub-bar").style.width} ${$("dub-label").textContent}`
    : "hidden";

function fakeTts(over: Partial<NeuralTts>, seen: string[]): NeuralTts {
  return {
    voicesFor: (code) => (code.startsWith("spa") || code.startsWith("deu") ? [VOICE] : []),
    state: async () => "absent",
    install: async (_id, onProgress) => {
      seen.push(`voice install: ${progressNow()}`);
      onProgress?.(40);
      seen.push(`voice progress: ${progressNow()}`);
    },
    synthesize: async (text) => ({
      audio: new Float32Array(((SPOKEN_MS[text] ?? 1000) * VOICE_RATE) / 1000).fill(0.2),
      sampleRate: VOICE_RATE,
    }),
    uninstall: async () => undefined,
    release: () => undefined,
    installedSizeMB: async () => 0,
    backend: () => null,
    ...over,
  };
}

/** Fakes of everything the tab reaches; each test replaces what it is about. */
function harness(over: Partial<DubDeps> = {}, ttsOver: Partial<NeuralTts> = {}): Harness {
  const seen: string[] = [];
  const h: Omit<Harness, "deps"> = {
    tts: fakeTts(ttsOver, seen),
    seen,
    translated: [],
    glossaryReads: [],
    created: [],
    revoked: [],
    blobs: [],
    texts: [],
  };
  const deps: DubDeps = {
    mediaSpeechSupported: () => true,
    offlineAudioSupported: () => true,
    chooseSpeechModel: () => "tiny",
    speechModelState: async () => "absent",
    installSpeechModel: async (_key, onProgress) => {
      onProgress?.("Downloading the speech model…", 0.5);
      seen.push(`model install: ${progressNow()}`);
    },
    loadNeuralTts: async () => h.tts,
    decodeAudio: async () => {
      seen.push(`decode: ${progressNow()}`);
      return { duration: MEDIA_MS / 1000, sampleRate: 8000, numberOfChannels: 1 } as AudioBuffer;
    },
    transcribeMedia: (async (_file: Blob, o: TranscribeMediaOptions = {}) => {
      o.onProgress?.({ phase: "decode", pct: 0 });
      o.onProgress?.({ phase: "transcribe", pct: 50, partialSegments: SEGMENTS.slice(0, 1) });
      seen.push(`transcribe: ${progressNow()}`);
      // The recognizer is handed the sound the tab decoded for its mix.
      if (o.audio?.sampleRate !== 8000) throw new Error("the file would be decoded again");
      return { segments: SEGMENTS, language: "en" };
    }) as DubDeps["transcribeMedia"],
    translateText: async (text, o) => {
      seen.push(`translate: ${progressNow()}`);
      h.translated.push({ text, options: o });
      return {
        text: `[${o.target}] ${text}`,
        warnings: ["A glossary term was not used."],
      } as TranslationResult;
    },
    glossaryForRun: async (source, target) => {
      h.glossaryReads.push([source, target]);
      return [];
    },
    translationMemory: () => "the memory" as never,
    mixDub: async () => {
      seen.push(`mix: ${progressNow()}`);
      return { channels: [new Float32Array(100)], sampleRate: 10, durationMs: MEDIA_MS + 400 };
    },
    saveBlob: (name, blob) => h.blobs.push({ name, blob }),
    saveText: (name, text) => h.texts.push({ name, text }),
    objectUrls: {
      create: () => {
        h.created.push(`blob:${h.created.length + 1}`);
        return h.created.at(-1)!;
      },
      revoke: (url) => h.revoked.push(url),
    },
    ...over,
  };
  return { ...h, deps };
}

function open(h: Harness) {
  const panel = document.createElement("div");
  document.body.replaceChildren(panel);
  DUB_VIEW_HTML(panel);
  return openDubView(panel, options, h.deps);
}

const TALK = new File([new Uint8Array(8)], "talk.mp4", { type: "video/mp4" });

/** Chooses a file through the tab's hidden file input, as the file chooser does. */
async function choose(file: File) {
  const input = $<HTMLInputElement>("dub-file");
  Object.defineProperty(input, "files", { value: [file], configurable: true });
  input.dispatchEvent(new Event("change"));
  await settle();
}

async function selectTarget(flores: string) {
  $<HTMLSelectElement>("dub-to").value = flores;
  $("dub-to").dispatchEvent(new Event("change"));
  await settle();
}

/** Presses Dub and waits until the run has ended. */
async function dub() {
  $("dub-run").click();
  for (let i = 0; i < 50 && !$("dub-cancel").hidden; i++) await flush();
  await settle();
}

const rows = () =>
  [...document.querySelectorAll("#dub-groups .subs-cue")].map((row) => ({
    time: row.querySelector(".subs-cue-time")?.textContent,
    translation: row.querySelector(".subs-cue-text b")?.textContent,
    heard: row.querySelector(".subs-cue-text")?.lastChild?.textContent,
    // The fit's note comes first; warnings (the fit's and the translator's) are marked as such.
    note: row.querySelector(".subs-cue-cps")?.textContent ?? null,
    title: row.querySelector(".subs-cue-cps")?.getAttribute("title") ?? null,
    warnings: [...row.querySelectorAll(".subs-cue-cps.warn")].map((w) => w.textContent),
  }));

const ended = () => ({
  error: $("dub-error").textContent,
  progress: progressNow(),
  exported: !$("dub-export").hidden,
  runEnabled: !$<HTMLButtonElement>("dub-run").disabled,
  cancelShown: !$("dub-cancel").hidden,
});

/** How the tab looks after a run that made nothing: ready for another, showing `error`. */
const endedWith = (error: string) => ({
  error,
  progress: "hidden",
  exported: false,
  runEnabled: true,
  cancelShown: false,
});

beforeEach(() => {
  document.body.replaceChildren();
});

describe("the Dub tab opening", () => {
  it.each([
    ["media transcription", { mediaSpeechSupported: () => false }],
    ["offline audio rendering", { offlineAudioSupported: () => false }],
  ])("only says it cannot work where the page lacks %s", (_what, over) => {
    open(harness(over));
    const view = $("dub-view");
    expect(view.children).toHaveLength(1);
    expect(view.firstElementChild!.className).toBe("subs-unavailable");
    expect(view.textContent).toBe(DUB_UNAVAILABLE_TEXT);
  });

  it("offers every language with Spanish chosen, and waits for a file", () => {
    open(harness());
    const picker = $<HTMLSelectElement>("dub-to");
    expect([...picker.options].map((o) => o.value)).toEqual(LANGUAGES.map((l) => l.flores));
    expect(picker.value).toBe("spa_Latn");
    expect([...picker.options].find((o) => o.value === "deu_Latn")!.text).toBe("German · Deutsch");
    expect($<HTMLButtonElement>("dub-run").disabled).toBe(true);
    expect($("dub-notice").textContent).toBe("");
    expect($("dub-empty").hidden).toBe(false);
    expect($("dub-export").hidden).toBe(true);
  });

  it("opens the file chooser from its button and shows the chosen file's name", async () => {
    open(harness());
    const opened = vi.fn();
    $("dub-file").addEventListener("click", opened);
    $("dub-pick").click();
    expect(opened).toHaveBeenCalled();
    await choose(TALK);
    expect($("dub-filename").textContent).toBe("talk.mp4");
    expect($("dub-empty").hidden).toBe(true);
    expect($<HTMLButtonElement>("dub-run").disabled).toBe(false);
  });
});

describe("the download notice", () => {
  const both =
    "One-time download: the speech model (~154 MB) and the 39 MB voice. After that this runs entirely offline.";
  it.each<[string, Partial<DubDeps>, Partial<NeuralTts>, string]>([
    ["nothing installed", {}, {}, both],
    [
      "states that cannot be read",
      { speechModelState: async () => Promise.reject(new Error("x")) },
      { state: async () => Promise.reject(new Error("x")) },
      both,
    ],
    [
      "the model installed",
      { speechModelState: async () => "installed" },
      {},
      "One-time download: the 39 MB voice. After that this runs entirely offline.",
    ],
    [
      "a voice service that does not load",
      { loadNeuralTts: async () => Promise.reject(new DubTtsUnavailableError()) },
      {},
      "One-time download: the speech model (~154 MB). After that this runs entirely offline.",
    ],
    [
      "everything installed",
      { speechModelState: async () => "installed" },
      { state: async () => "installed" },
      "",
    ],
  ])("with %s", async (_case, over, ttsOver, expected) => {
    open(harness(over, ttsOver));
    await choose(TALK);
    expect($("dub-notice").textContent).toBe(expected);
    expect($<HTMLButtonElement>("dub-run").disabled).toBe(false);
  });

  it("disables Dub for a language without a voice, and enables it again for one with a voice", async () => {
    open(harness());
    await choose(TALK);
    await selectTarget("zho_Hans");
    expect($("dub-notice").textContent).toBe(
      "No on-device neural voice ships for Chinese yet — pick another language.",
    );
    expect($<HTMLButtonElement>("dub-run").disabled).toBe(true);
    await selectTarget("deu_Latn");
    expect($("dub-notice").textContent).toContain("the 39 MB voice");
    expect($<HTMLButtonElement>("dub-run").disabled).toBe(false);
  });

  it("keeps the answer of the latest target when an earlier check answers late", async () => {
    const slow = deferred<"absent">();
    let calls = 0;
    open(harness({}, { state: async () => (++calls === 2 ? slow.promise : "installed") }));
    await choose(TALK);
    await selectTarget("deu_Latn"); // this check waits on the slow state
    await selectTarget("zho_Hans");
    slow.resolve("absent");
    await settle();
    expect($("dub-notice").textContent).toContain("No on-device neural voice ships for Chinese");
  });
});

describe("a dub", () => {
  it("maps every stage onto one progress bar", async () => {
    const h = harness();
    open(h);
    await choose(TALK);
    await dub();
    expect(h.seen).toEqual([
      "model install: 7.5% Downloading the speech model…",
      "voice install: 15% Downloading the 39 MB voice…",
      "voice progress: 19% Downloading the voice… 40%",
      "decode: 25% Reading the audio…",
      "transcribe: 35% Transcribing… 50%",
      "translate: 45% 2 lines to dub",
      // Once lines are listed they show the progress themselves, until the mix.
      "translate: hidden",
      "mix: 92% Mixing…",
    ]);
    expect(ended()).toEqual({
      error: "",
      progress: "100% Done",
      exported: true,
      runEnabled: true,
      cancelShown: false,
    });
  });

  it("says in plain words that the speech model could not be downloaded", async () => {
    const h = harness({
      speechModelState: async () => "absent",
      installSpeechModel: async () => {
        throw downloadFailure("http://127.0.0.1:8027/m/resolve/main/config.json");
      },
    });
    const logged = vi.spyOn(console, "error").mockImplementation(() => undefined);
    open(h);
    await choose(TALK);
    await dub();
    expect($("dub-error").textContent).toBe(
      "The speech model could not be downloaded. Check the connection and try again.",
    );
    expect(logged).toHaveBeenCalledWith(
      "[stt] model install failed:",
      expect.stringContaining("the download of config.json from 127.0.0.1:8027 broke off"),
    );
    logged.mockRestore();
  });

  it("names no download once the run has installed the speech model and the voice", async () => {
    let installed = false;
    const h = harness(
      {
        speechModelState: async () => (installed ? "installed" : "absent"),
        installSpeechModel: async () => {
          installed = true;
        },
      },
      { state: async () => (installed ? "installed" : "absent") },
    );
    open(h);
    await choose(TALK);
    expect($("dub-notice").textContent).toContain("One-time download");
    await dub();
    expect($("dub-notice").textContent).toBe("");
  });

  it("lists each line with its times, translation, transcript and how it was fitted", async () => {
    const h = harness();
    open(h);
    await choose(TALK);
    await dub();
    expect(rows()).toEqual([
      {
        time: "0:01.0 → 0:03.0",
        translation: "[spa_Latn] Welcome to the harbour.",
        heard: "Welcome to the harbour.",
        note: "1900 ms of silence added",
        title: "1900 ms of silence added",
        warnings: ["A glossary term was not used."],
      },
      {
        time: "0:05.0 → 0:06.0",
        translation: "[spa_Latn] The boats leave at nine.",
        heard: "The boats leave at nine.",
        note: "sped up 12% to fit",
        title: "sped up 12% to fit",
        warnings: ["A glossary term was not used."],
      },
    ]);
    expect($("dub-count").textContent).toBe("2 lines · 10s");
    expect($<HTMLAudioElement>("dub-audio").hidden).toBe(false);
    expect($<HTMLAudioElement>("dub-audio").getAttribute("src")).toBe("blob:1");
  });

  it("translates every line with the view's engine, the memory and one glossary read", async () => {
    const h = harness();
    open(h);
    await choose(TALK);
    await dub();
    expect(h.glossaryReads).toEqual([["auto", "spa_Latn"]]);
    expect(h.translated.map((t) => t.text)).toEqual(SEGMENTS.map((s) => s.text));
    expect(h.translated[0]!.options).toMatchObject({
      source: "auto",
      target: "spa_Latn",
      engine: options.engine,
      tier: "best",
      tm: "the memory",
    });
    expect(h.translated[0]!.options.signal).toBeInstanceOf(AbortSignal);
    // A second dub of the same file starts from the language heard the first time.
    await dub();
    expect(h.glossaryReads).toEqual([
      ["auto", "spa_Latn"],
      ["eng_Latn", "spa_Latn"],
    ]);
    expect(h.translated.at(-1)!.options.source).toBe("eng_Latn");
  });

  it("shows the translator's warnings beside the lines they are about, not as a failure", async () => {
    const h = harness();
    h.deps.translateText = async (text, o) =>
      ({
        text: `[${o.target}] ${text}`,
        warnings: text.includes("boats") ? ["“nine” was kept as a number.", "Check the tone."] : [],
      }) as TranslationResult;
    open(h);
    await choose(TALK);
    await dub();
    expect(rows().map((r) => r.warnings)).toEqual([
      [],
      ["“nine” was kept as a number.", "Check the tone."],
    ]);
    expect(ended()).toMatchObject({ error: "", exported: true });
  });

  // The first line's slot is 3.9 s.
  it.each([
    [
      "far over its slot with the warning",
      9000,
      "Group 1: the translation runs 131% over its time slot — compressed to the 35% ceiling, so it still spills ~71% into the next pause. Editing this line shorter would fix it.",
    ],
    ["a little over its slot without a note", 4000, null],
  ])("lists a line that runs %s", async (_case, spokenMs, note) => {
    const h = harness(
      {},
      { synthesize: async () => ({ audio: new Float32Array(spokenMs), sampleRate: VOICE_RATE }) },
    );
    h.deps.translateText = async (text) => ({ text }) as TranslationResult;
    open(h);
    await choose(TALK);
    await dub();
    expect(rows()[0]).toMatchObject({ note, title: note });
    // A fit that spills over is a warning people may hear.
    expect(rows()[0]!.warnings).toEqual(note === null ? [] : [note]);
  });
});

describe("saving", () => {
  it("saves the mix as WAV and the lines as SRT, named for the language they were dubbed in", async () => {
    const h = harness(
      {},
      {
        // A translation holding an empty line must not end its SRT cue early.
        synthesize: async () => ({ audio: new Float32Array(10), sampleRate: VOICE_RATE }),
      },
    );
    h.deps.translateText = async (text, o) =>
      ({ text: `[${o.target}] ${text}\n\n(2)` }) as TranslationResult;
    open(h);
    await choose(TALK);
    await dub();
    $("dub-save-wav").click();
    $("dub-save-srt").click();
    await selectTarget("deu_Latn");
    $("dub-save-srt").click();

    expect(h.blobs.map((b) => [b.name, b.blob.type, b.blob.size])).toEqual([
      ["talk.es.wav", "audio/wav", 44 + 100 * 2],
    ]);
    const wav = new Uint8Array(await h.blobs[0]!.blob.arrayBuffer());
    expect(new TextDecoder().decode(wav.subarray(0, 4))).toBe("RIFF");
    // Picking German afterwards changes nothing: the files are still in Spanish.
    $("dub-save-wav").click();
    expect(h.blobs.map((b) => b.name)).toEqual(["talk.es.wav", "talk.es.wav"]);
    expect(h.texts.map((t) => t.name)).toEqual(["talk.es.srt", "talk.es.srt"]);
    expect(h.texts[0]!.text).toBe(
      "1\n00:00:01,000 --> 00:00:03,000\n[spa_Latn] Welcome to the harbour.\n(2)\n\n" +
        "2\n00:00:05,000 --> 00:00:06,000\n[spa_Latn] The boats leave at nine.\n(2)\n",
    );
  });

  it.each([
    ["talk.mp4", "spa_Latn", "wav", "talk.es.wav"],
    ["interview.final.webm", "deu_Latn", "srt", "interview.final.de.srt"],
    [".mp4", "fra_Latn", "wav", "dub.fr.wav"],
    ["clip", "spa_Latn", "srt", "clip.es.srt"],
  ])("names a dub of %s into %s as .%s: %s", (name, target, ext, expected) => {
    expect(dubFileName(name, target, ext)).toBe(expected);
  });
});

describe("the player's audio", () => {
  it("is released when a new dub replaces it, when another file is chosen and on dispose", async () => {
    // The unsaved dub is given up when the next file comes.
    const h = harness({ ask: async () => "discard" });
    const view = open(h);
    await choose(TALK);
    await dub();
    await dub();
    expect(h.created).toEqual(["blob:1", "blob:2"]);
    expect(h.revoked).toEqual(["blob:1"]);
    await choose(new File([new Uint8Array(4)], "other.webm"));
    expect(h.revoked).toEqual(["blob:1", "blob:2"]);
    expect($<HTMLAudioElement>("dub-audio").hidden).toBe(true);
    expect($("dub-export").hidden).toBe(true);
    expect(rows()).toEqual([]);
    await choose(TALK);
    await dub();
    view.dispose();
    expect(h.revoked).toEqual(["blob:1", "blob:2", "blob:3"]);
  });
});

describe("a dub that fails or stops", () => {
  it.each<[string, Partial<DubDeps>, Partial<NeuralTts>, string]>([
    [
      "a voice engine that cannot start",
      { loadNeuralTts: async () => Promise.reject(new DubTtsUnavailableError("no wasm")) },
      {},
      "The neural voice engine could not start: no wasm",
    ],
    [
      "an undecodable file",
      { decodeAudio: async () => Promise.reject(new Error(DUB_UNDECODABLE_TEXT)) },
      {},
      DUB_UNDECODABLE_TEXT,
    ],
    [
      "a voice download that fails",
      {},
      { install: async () => Promise.reject(new Error("voice file x: size mismatch")) },
      "voice file x: size mismatch",
    ],
    [
      "a failure without a text",
      { mixDub: async () => Promise.reject(new Error("")) },
      {},
      "the dub failed",
    ],
    [
      "a file without speech",
      {
        transcribeMedia: (async () => ({
          segments: [],
          language: "en",
        })) as unknown as DubDeps["transcribeMedia"],
        mixDub: async () => Promise.reject(new Error("a silent track was mixed")),
      },
      {},
      "No speech was found in this file — nothing to write.",
    ],
    [
      "a voice download that broke off",
      {},
      {
        install: async () =>
          Promise.reject(downloadFailure("http://127.0.0.1:8027/v/resolve/main/config.json")),
      },
      "The voice could not be downloaded. Check the connection and try again.",
    ],
    [
      "a voice file answered with a sign-in page",
      {},
      {
        install: async () =>
          Promise.reject(
            new Error(
              "voice download for onnx_model_quantized.onnx returned an HTML page — the model host is misrouted",
            ),
          ),
      },
      "The model server sent a web page instead of the voice. Try again later; the files already downloaded are kept.",
    ],
  ])("shows the error of %s and hides the progress", async (_case, over, ttsOver, message) => {
    open(harness(over, ttsOver));
    await choose(TALK);
    await dub();
    expect(ended()).toEqual(endedWith(message));
  });

  it("says that no voice ships for the language when the voice service answers only at the run", async () => {
    let loads = 0;
    const h = harness(
      {
        loadNeuralTts: async () =>
          ++loads === 1 ? Promise.reject(new DubTtsUnavailableError()) : h.tts,
      },
      { voicesFor: () => [] },
    );
    open(h);
    await choose(TALK);
    await dub();
    expect(ended().error).toBe(
      "No on-device neural voice ships for Spanish yet — dubbing needs one.",
    );
  });

  // Lines finished before the stop stay listed; nothing is mixed.
  it.each<[string, (h: Harness, stop: () => void) => void, string[]]>([
    [
      "the speech model installs",
      (h, stop) => {
        h.deps.installSpeechModel = () => {
          stop();
          return new Promise(() => undefined); // the download cannot be stopped; it goes on
        };
      },
      [],
    ],
    [
      "the voice downloads",
      (h, stop) => {
        h.tts.install = async (_id, _p, signal) => {
          stop();
          if (signal?.aborted) throw new DOMException("aborted", "AbortError");
        };
      },
      [],
    ],
    [
      "the lines are spoken",
      (h, stop) => {
        const speak = h.tts.synthesize;
        h.tts.synthesize = async (text, id, o) => {
          if (text.includes("boats")) stop();
          return speak(text, id, o);
        };
      },
      ["Welcome to the harbour."],
    ],
  ])(
    "says that nothing was written when Cancel is pressed while %s",
    async (_case, arrange, kept) => {
      const h = harness();
      arrange(h, () => $("dub-cancel").click());
      open(h);
      await choose(TALK);
      await dub();
      expect(ended()).toEqual(endedWith("Cancelled — nothing was written."));
      expect(h.seen.some((s) => s.startsWith("mix"))).toBe(false);
      expect(rows().map((r) => r.heard)).toEqual(kept);
    },
  );

  it("drops what a run for an earlier file brings in after another file is chosen", async () => {
    const heard = deferred<{ segments: SpeechSegment[]; language: string }>();
    const h = harness({ transcribeMedia: (() => heard.promise) as DubDeps["transcribeMedia"] });
    open(h);
    await choose(TALK);
    $("dub-run").click();
    await settle();
    await choose(new File([new Uint8Array(4)], "other.webm"));
    heard.resolve({ segments: SEGMENTS, language: "en" });
    await settle();
    expect(h.translated).toEqual([]);
    expect(rows()).toEqual([]);
    expect(ended()).toEqual(endedWith(""));
    expect($("dub-filename").textContent).toBe("other.webm");
  });
});
