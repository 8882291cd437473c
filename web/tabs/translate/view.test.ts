// @vitest-environment happy-dom
// The Translate tab over the real pipeline, with an engine whose every call waits until the test
// answers it, in-memory stores, a hand-driven clock and fake system voices.
import { beforeEach, describe, expect, it, vi } from "vitest";
import { deferred, type Deferred } from "../../../tests/support/deferred";
import {
  InMemoryTm,
  splitSentences,
  translateText,
  type GlossaryEntry,
  type TranslationEngine,
} from "../../pipeline/index";
import type { NewHistoryEntry } from "../../stores/index";
import type { Clock } from "../../ui/view";
import type { SystemSpeech } from "./system-voices";
import { TABS } from "../../shell/tabs";
import { writeTemplate } from "../../shell/template";
import { installPitch, packSizes } from "../../ui/texts";
import {
  createTranslateTab,
  inputDirection,
  languageOptionText,
  type TranslateTabDeps,
} from "./view";
import { noTopics, type TopicHooks } from "./topics";

interface EngineCall {
  text: string;
  target: string;
  source: string;
  answer: Deferred<string>;
}

function deferredEngine() {
  const calls: EngineCall[] = [];
  const engine: TranslationEngine = {
    id: "fake",
    where: "device",
    translate(text, target, source) {
      const answer = deferred<string>();
      calls.push({ text, target, source, answer });
      return answer.promise;
    },
  };
  const call = async (i: number) => {
    await vi.waitFor(() => expect(calls.length).toBeGreaterThan(i));
    return calls[i]!;
  };
  return {
    engine,
    calls,
    /** Answers call i (waiting for it) with `<text>`, or the given text. */
    async reply(i: number, text?: string) {
      const c = await call(i);
      c.answer.resolve(text ?? `<${c.text}>`);
    },
    async fail(i: number, error: unknown) {
      (await call(i)).answer.reject(error);
    },
  };
}

function fakeClock() {
  let t = 1_000;
  const intervals = new Map<number, () => void>();
  let next = 0;
  const clock: Clock = {
    now: () => t,
    setTimeout: () => ++next,
    clearTimeout: () => undefined,
    setInterval: (fn) => {
      intervals.set(++next, fn);
      return next;
    },
    clearInterval: (id) => void intervals.delete(id),
  };
  return { clock, intervals, advance: (ms: number) => (t += ms) };
}

function fakeSpeech(voiceFor: (tag: string) => Promise<boolean> = async (tag) => tag === "en") {
  const speech: SystemSpeech & { spoken: [string, string][] } = {
    spoken: [],
    speechAvailable: () => true,
    hasSystemVoice: vi.fn(voiceFor),
    speakText: vi.fn(async (text: string, tag: string, onSpeaking: (on: boolean) => void) => {
      speech.spoken.push([text, tag]);
      onSpeaking(true);
    }),
    stopSpeaking: vi.fn(),
  };
  return speech;
}

const $ = <T extends HTMLElement = HTMLElement>(id: string) => document.getElementById(id) as T;
const input = () => $<HTMLTextAreaElement>("input");
const visible = (id: string) => $(id).classList.contains("visible");
const slots = () => [...$("result").querySelectorAll(".cm-slot")].map((s) => s.textContent!.trim());
const resultText = () => $("result").textContent!.trim();

/** Types into the text box as a person would: the value changes and an input event fires. */
function typeText(text: string) {
  input().value = text;
  input().dispatchEvent(new Event("input", { bubbles: true }));
}

function pressCtrlEnter() {
  input().dispatchEvent(
    new KeyboardEvent("keydown", { key: "Enter", ctrlKey: true, bubbles: true, cancelable: true }),
  );
}

const idle = () => vi.waitFor(() => expect($<HTMLButtonElement>("translate").disabled).toBe(false));

let log: ReturnType<typeof vi.fn<(...args: unknown[]) => void>>;
beforeEach(() => {
  document.body.innerHTML = '<div id="app"></div>';
  writeTemplate($("app"), TABS, installPitch("machine", packSizes(1, 1)), "");
  log = vi.fn<(...args: unknown[]) => void>();
});

function setUp(over: Partial<TranslateTabDeps> = {}) {
  const engine = deferredEngine();
  const history: NewHistoryEntry[] = [];
  const glossary: GlossaryEntry[] = [];
  const stores = {
    glossaryForRun: vi.fn(async () => [...glossary]),
    putGlossaryEntry: vi.fn(async () => undefined),
    getTranslationMemory: () => new InMemoryTm(),
    addHistoryEntry: vi.fn(async (entry: NewHistoryEntry) => {
      history.push(entry);
      return "h1";
    }),
  };
  const time = fakeClock();
  const speech = fakeSpeech();
  const ocrCapture = vi.fn(async () => null);
  const tab = createTranslateTab({
    root: document,
    engine: engine.engine,
    commands: { ocrCapture },
    clock: time.clock,
    stores,
    speech,
    prefs: { defaultSource: "eng_Latn", defaultTarget: "deu_Latn" },
    log,
    ...over,
  });
  return { tab, engine, history, glossary, stores, time, speech, ocrCapture };
}

describe("the pickers", () => {
  it("offers automatic detection and every language, named in English and natively", () => {
    setUp();
    const from = $<HTMLSelectElement>("from");
    const to = $<HTMLSelectElement>("to");
    expect(from.options[0]).toMatchObject({ value: "auto", textContent: "Auto-detect" });
    expect(from.options.length).toBe(to.options.length + 1);
    const text = (select: HTMLSelectElement, value: string) =>
      [...select.options].find((o) => o.value === value)?.textContent;
    expect(text(to, "eng_Latn")).toBe("English");
    expect(text(to, "deu_Latn")).toBe("German · Deutsch");
    expect(languageOptionText({ nameEn: "Hebrew", nameNative: "עברית" } as never)).toBe(
      "Hebrew · עברית",
    );
    expect([from.value, to.value]).toEqual(["eng_Latn", "deu_Latn"]);
  });

  it("falls back to automatic detection and the first language that is not English", () => {
    setUp({ prefs: { defaultSource: "xxx_Latn", defaultTarget: "eng_Latn" } });
    expect($<HTMLSelectElement>("from").value).toBe("auto");
    expect($<HTMLSelectElement>("to").value).toBe("eng_Latn");
    document.body.innerHTML = '<div id="app"></div>';
    writeTemplate($("app"), TABS, installPitch("machine", packSizes(1, 1)), "");
    setUp({ prefs: { defaultSource: "auto", defaultTarget: "zzz_Latn" } });
    const to = $<HTMLSelectElement>("to");
    expect(to.value).not.toBe("eng_Latn");
    expect(to.value).toBe([...to.options].find((o) => o.value !== "eng_Latn")!.value);
  });

  it.each([
    ["both languages", "auto", "spa_Latn", ["auto", "spa_Latn"]],
    ["a target only", null, "fas_Arab", ["eng_Latn", "fas_Arab"]],
    ["languages the pickers lack", "xx", "auto", ["eng_Latn", "deu_Latn"]],
  ] as const)("takes %s that a text comes with", (_, source, target, shown) => {
    // The topic picker offers the dictionaries of the pair the pickers show.
    const pairs: string[] = [];
    const topics: TopicHooks = {
      ...noTopics,
      mountTopicPicker:
        ({ pair }) =>
        () =>
          void pairs.push(Object.values(pair()).join(" ")),
    };
    const { tab } = setUp({ topics });
    tab.setLanguages(source, target);
    expect([$<HTMLSelectElement>("from").value, $<HTMLSelectElement>("to").value]).toEqual(shown);
    expect(pairs).toEqual([shown.join(" ")]);
  });
});

describe("the text box's direction", () => {
  it.each([
    ["Hebrew first, Latin later", "שלום abc", "rtl"],
    ["Latin first, Hebrew later", "abc שלום", "ltr"],
    ["digits and punctuation only", "123 !?", "ltr"],
    ["Cyrillic", "Привет", "ltr"],
    ["Arabic after digits", "42 مرحبا", "rtl"],
    ["nothing", "", "ltr"],
  ])("%s is %s", (_label, text, dir) => {
    expect(inputDirection(text)).toBe(dir);
    setUp();
    typeText(text);
    expect(input().dir).toBe(dir);
  });
});

describe("a run", () => {
  it("streams each unit into its slot, then shows the result, the chip and the history entry", async () => {
    const { engine, history, time } = setUp();
    typeText("  Alpha goes first.\n\nBravo comes next.  ");
    $("translate").click();
    expect($("translate").textContent).toBe("Translating…");
    expect($<HTMLButtonElement>("translate").disabled).toBe(true);
    expect($("stop").hidden).toBe(false);
    expect($("result-pane").classList.contains("is-working")).toBe(true);

    await engine.reply(0, "Alpha geht vor.");
    await vi.waitFor(() => expect(slots()).toEqual(["Alpha geht vor.", ""]));
    expect($("run-status").textContent).toMatch(/sentence 2 of 2/);
    time.advance(2400);
    await engine.reply(1, "Bravo folgt.");
    await idle();

    expect(slots()).toEqual(["Alpha geht vor.", "Bravo folgt."]);
    // What shows (and what Copy takes) keeps the paragraphs of the result.
    expect(resultText()).toBe("Alpha geht vor.\n\nBravo folgt.");
    expect($("chip-text").textContent).toBe("on-device · 2.4s · best");
    expect(visible("chip")).toBe(true);
    expect(visible("ocr-note")).toBe(false);
    expect($("stop").hidden).toBe(true);
    expect($("translate").textContent).toBe("Translate");
    expect($("result-pane").classList.contains("is-working")).toBe(false);
    expect($("run-status").textContent).toMatch(/^Done · 2 sentences/);
    expect(engine.calls.map((c) => [c.text, c.source, c.target])).toEqual([
      ["Alpha goes first.", "eng_Latn", "deu_Latn"],
      ["Bravo comes next.", "eng_Latn", "deu_Latn"],
    ]);
    expect(history).toEqual([
      {
        source: "eng_Latn",
        target: "deu_Latn",
        sourceText: "Alpha goes first.\n\nBravo comes next.",
        resultText: "Alpha geht vor.\n\nBravo folgt.",
      },
    ]);
    expect(time.intervals.size).toBe(0);
  });

  it("starts one run at a time and none for a blank text", async () => {
    const { engine, tab } = setUp();
    typeText("   \n ");
    pressCtrlEnter();
    await tab.runTranslateView();
    expect(engine.calls).toHaveLength(0);

    typeText("Alpha goes first.");
    pressCtrlEnter();
    pressCtrlEnter();
    $("translate").click();
    await engine.reply(0);
    await idle();
    expect(engine.calls).toHaveLength(1);
  });

  it("keeps the sentences done when stopped, and adds no history, warnings or chip", async () => {
    // Repeated sentences are drafted once: the first answer finishes three of the five.
    const { engine, history } = setUp();
    $("warnings").classList.add("visible");
    $("warnings").textContent = "⚠ from the text before";
    typeText(
      "Alpha goes first. Bravo comes next. Alpha goes first. Alpha goes first. Charlie ends it.",
    );
    $("translate").click();
    expect(visible("warnings")).toBe(false);
    await engine.reply(0, "Alfa.");
    await vi.waitFor(() => expect(slots()).toEqual(["Alfa.", "", "Alfa.", "Alfa.", ""]));
    $("stop").click();
    expect($("run-status").textContent).toMatch(/^Stopping/);
    await engine.reply(1, "Bravo.");
    await idle();

    expect(slots()).toEqual(["Alfa.", "", "Alfa.", "Alfa.", ""]);
    expect($("run-status").textContent).toMatch(/^Stopped · 3 of 5 sentences kept/);
    // The two sentences never finished show nothing, not a placeholder that goes on shimmering.
    expect($("result").querySelector(".cm-skeleton, .cm-caret")).toBeNull();
    expect(engine.calls).toHaveLength(2);
    expect(history).toEqual([]);
    expect(visible("error")).toBe(false);
    expect(visible("chip")).toBe(false);
    expect(visible("warnings")).toBe(false);
  });

  it.each([
    ["a DOMException", () => new DOMException("aborted", "AbortError")],
    [
      "a plain error named AbortError",
      () => Object.assign(new Error("aborted"), { name: "AbortError" }),
    ],
  ])("takes %s as a stop, not a failure", async (_label, abort) => {
    const { engine } = setUp();
    typeText("Alpha goes first. Bravo comes next.");
    $("translate").click();
    await engine.reply(0, "Alfa.");
    await engine.fail(1, abort());
    await idle();
    expect(visible("error")).toBe(false);
    expect(log).not.toHaveBeenCalled();
    expect(slots()).toEqual(["Alfa.", ""]);
    expect($("run-status").textContent).toMatch(/^Stopped · 1 of 2/);
  });

  it("explains a time-out, and clears a result that got no text", async () => {
    const { engine, history } = setUp();
    typeText("Alpha goes first.");
    $("translate").click();
    await engine.fail(0, "translate task failed: translation timed out after 120000 ms");
    await idle();
    expect($("error").textContent).toBe(
      "The translation took too long and was stopped. Try again with a shorter text — if it keeps happening, restart Pelundra.",
    );
    expect(visible("error")).toBe(true);
    expect($("result").classList.contains("placeholder")).toBe(true);
    expect(resultText()).toBe("Translation appears here");
    expect($("run-status").textContent).toBe("Translation failed");
    expect(log).toHaveBeenCalledWith(
      "[translate] engine error:",
      "translate task failed: translation timed out after 120000 ms",
    );
    expect(history).toEqual([]);
  });

  it("keeps the slots and the term editor when the result has one text per slot", async () => {
    const { engine } = setUp();
    typeText("Alpha goes first. Bravo comes next.");
    $("translate").click();
    await engine.reply(0);
    await engine.reply(1);
    await idle();
    expect(slots()).toEqual(["<Alpha goes first.>", "<Bravo comes next.>"]);
    expect($("result").querySelectorAll(".lt-sentence")).toHaveLength(2);
    ($("result").querySelector(".lt-sentence") as HTMLElement).click();
    expect($("live-terms").hidden).toBe(false);
  });

  it("shows the result as plain text and closes the term editor when its units do not match", async () => {
    // A pipeline that answers with one unit fewer than it planned.
    const shortened: typeof translateText = async (text, options) => {
      const r = await translateText(text, options);
      return { ...r, sentences: r.sentences.slice(1) };
    };
    const { engine } = setUp({ translate: shortened });
    typeText("Alpha goes first.\n\nBravo comes next.");
    $("translate").click();
    await engine.reply(0);
    // The editor open on the first sentence while the second is still being translated.
    await vi.waitFor(() => expect($("result").querySelector(".lt-sentence")).not.toBeNull());
    ($("result").querySelector(".lt-sentence") as HTMLElement).click();
    expect($("live-terms").hidden).toBe(false);
    await engine.reply(1);
    await idle();
    expect(slots()).toEqual([]);
    expect($("result").textContent).toBe("<Alpha goes first.>\n\n<Bravo comes next.>");
    expect($("result").classList.contains("placeholder")).toBe(false);
    expect($("live-terms").hidden).toBe(true);
  });

  it.each([
    [
      "two sentences the pipeline keeps together",
      "The work was finished on time. It is done.",
      ["<The work was finished on time. It is done.>"],
    ],
    [
      "a long sentence it cuts at its semicolon",
      "The committee reviewed every proposal submitted during the spring session and asked the authors to clarify their budgets, timelines and staffing plans in detail; the final decision on funding will be announced after the board meets again in early autumn.",
      [
        // The clause joiner the finished result puts there follows the first slot.
        "<The committee reviewed every proposal submitted during the spring session and asked the authors to clarify their budgets, timelines and staffing plans in detail>;",
        "<the final decision on funding will be announced after the board meets again in early autumn.>",
      ],
    ],
  ])("gives %s one slot per unit", async (_label, text, want) => {
    // The sentence splitter alone counts otherwise, which would put translations in wrong slots.
    expect(splitSentences(text)).not.toHaveLength(want.length);
    const { engine } = setUp();
    typeText(text);
    $("translate").click();
    await vi.waitFor(() => expect(slots()).toHaveLength(want.length));
    for (let i = 0; i < want.length; i++) await engine.reply(i);
    await idle();
    expect(slots()).toEqual(want);
  });

  it("files a run from automatic detection under the detected language", async () => {
    const { engine, history } = setUp();
    $<HTMLSelectElement>("from").value = "auto";
    $<HTMLSelectElement>("to").value = "eng_Latn";
    typeText("Der Hund ist nicht mit der Katze auf dem Tisch und das ist gut.");
    $("translate").click();
    await engine.reply(0, "The dog is not on the table with the cat, and that is good.");
    await idle();
    expect(engine.calls[0]!.source).toBe("deu_Latn");
    expect(history).toMatchObject([{ source: "deu_Latn", target: "eng_Latn" }]);
  });

  it("files the run under the languages it started with, whatever the pickers say by its end", async () => {
    const { engine, history } = setUp();
    typeText("Alpha goes first.");
    $("translate").click();
    await vi.waitFor(() => expect(engine.calls).toHaveLength(1));
    $<HTMLSelectElement>("to").value = "fra_Latn";
    await engine.reply(0);
    await idle();
    expect(history).toMatchObject([{ target: "deu_Latn" }]);
  });

  it("does not report a saved translation as failed when the topic suggestions break", async () => {
    const topics: TopicHooks = {
      ...noTopics,
      getTopicPack: () => Promise.reject(new Error("topic store broken")),
    };
    const { engine, history } = setUp({ topics });
    typeText("Alpha goes first.");
    $("translate").click();
    await engine.reply(0);
    await idle();
    expect(history).toHaveLength(1);
    expect(visible("error")).toBe(false);
    expect(visible("chip")).toBe(true);
    expect($("run-status").textContent).toMatch(/^Done/);
  });

  it("shows the warnings of the result", async () => {
    const { engine } = setUp();
    typeText("We have 3 apples.");
    $("translate").click();
    await engine.reply(0, "Wir haben Äpfel.");
    await idle();
    expect(visible("warnings")).toBe(true);
    expect($("warnings").textContent).toMatch(/^⚠ /);
  });

  it("lets a restored translation stand while an earlier run finishes", async () => {
    const { engine, tab } = setUp();
    typeText("Alpha goes first.");
    $("translate").click();
    await vi.waitFor(() => expect(engine.calls).toHaveLength(1));
    tab.setInput("Restored text.");
    tab.setResult("Wiederhergestellt.");
    await engine.reply(0);
    await idle();
    expect(resultText()).toBe("Wiederhergestellt.");
  });

  it("labels a run from a screen capture, but not the typed run after a refused one", async () => {
    const { engine, tab } = setUp();
    typeText("Alpha goes first.");
    tab.markFromScreenshot();
    $("translate").click();
    // A capture that arrives while the run goes is refused.
    tab.markFromScreenshot();
    void tab.runTranslateView();
    await engine.reply(0);
    await idle();
    expect(visible("ocr-note")).toBe(true);
    typeText("Bravo comes next.");
    $("translate").click();
    await engine.reply(1);
    await idle();
    expect(visible("ocr-note")).toBe(false);
  });
  it("translates a new capture's text in place of a run still going", async () => {
    const { engine, tab } = setUp();
    typeText("Alpha goes first. Then more.");
    $("translate").click();
    await vi.waitFor(() => expect(engine.calls).toHaveLength(1));
    // Two picks while the first text is translated: only the last one's text is shown at the end.
    for (const text of ["Bravo comes next.", "Charlie is last."]) {
      tab.setInput(text);
      tab.markFromScreenshot();
      void tab.translateNewText();
    }
    // The engine's answers to the stopped run come in late and are not shown.
    await engine.reply(0);
    await vi.waitFor(() => expect(engine.calls.map((c) => c.text)).toContain("Charlie is last."));
    for (const [i, call] of engine.calls.entries()) if (i > 0) await engine.reply(i);
    await idle();
    expect(slots()).toEqual(["<Charlie is last.>"]);
    expect($("run-status").textContent).toMatch(/^Done/);
    expect(visible("ocr-note")).toBe(true);
  });
});

describe("terms forced into the text", () => {
  // Opens the term editor on the first finished sentence, sets a wording and asks for the text
  // to be translated again with it.
  async function retranslateWith(term: string, wording: string) {
    ($("result").querySelector(".lt-sentence") as HTMLElement).click();
    const [termField, wordingField] = $("live-terms").querySelectorAll("input");
    termField!.value = term;
    wordingField!.value = wording;
    termField!.dispatchEvent(new Event("input"));
    const button = (label: string) =>
      [...$("live-terms").querySelectorAll("button")].find((b) => b.textContent === label)!;
    button("From here on").click();
    button("Re-translate the text").click();
  }

  it("masks a forced term until the text is replaced, by typing or not", async () => {
    const { engine, tab } = setUp();
    typeText("Alpha goes first.");
    $("translate").click();
    await engine.reply(0);
    await idle();
    await retranslateWith("Alpha", "Alfa");
    await vi.waitFor(() => expect(engine.calls).toHaveLength(2));
    expect(engine.calls[1]!.text).toBe("ZXQTERM0ZXQ goes first.");
    await engine.reply(1);
    await idle();
    expect(slots()).toEqual(["<Alfa goes first.>"]);

    tab.setInput("Alpha goes first.");
    $("translate").click();
    await engine.reply(2);
    await idle();
    expect(engine.calls[2]!.text).toBe("Alpha goes first.");
  });

  it("refuses a re-translation while a run is still going, and says so", async () => {
    const { engine } = setUp();
    typeText("Alpha goes first. Bravo comes next.");
    $("translate").click();
    await engine.reply(0, "<Alpha goes first.>");
    await vi.waitFor(() => expect($("result").querySelector(".lt-sentence")).not.toBeNull());
    await retranslateWith("Alpha", "Alfa");
    await vi.waitFor(() =>
      expect($("live-terms").textContent).toContain("Could not start the re-translation."),
    );
    await engine.reply(1);
    await idle();
    expect(engine.calls).toHaveLength(2);
  });
});

describe("swapping the languages", () => {
  it("does nothing while the source is detected automatically", () => {
    setUp();
    $<HTMLSelectElement>("from").value = "auto";
    $("swap").click();
    expect([$<HTMLSelectElement>("from").value, $<HTMLSelectElement>("to").value]).toEqual([
      "auto",
      "deu_Latn",
    ]);
  });

  it("exchanges the languages and, after a translation, moves it into the text box", async () => {
    const { engine } = setUp();
    $("swap").click();
    expect([$<HTMLSelectElement>("from").value, $<HTMLSelectElement>("to").value]).toEqual([
      "deu_Latn",
      "eng_Latn",
    ]);
    expect(input().value).toBe("");

    $<HTMLSelectElement>("from").value = "eng_Latn";
    $<HTMLSelectElement>("to").value = "heb_Hebr";
    typeText("Peace.");
    $("translate").click();
    await engine.reply(0, "שלום.");
    await idle();
    expect($("result").dir).toBe("rtl");
    $("swap").click();
    expect([$<HTMLSelectElement>("from").value, $<HTMLSelectElement>("to").value]).toEqual([
      "heb_Hebr",
      "eng_Latn",
    ]);
    expect(input().value).toBe("שלום.");
    // The moved text counts as an edit: its direction follows it.
    expect(input().dir).toBe("rtl");
    expect($("result").classList.contains("placeholder")).toBe(true);
    expect($("live-terms").hidden).toBe(true);
  });
});

describe("the speak button", () => {
  it("shows for a target with a system voice, speaks the result, and hides when a run starts", async () => {
    const { engine, speech } = setUp();
    $<HTMLSelectElement>("to").value = "eng_Latn";
    $<HTMLSelectElement>("from").value = "deu_Latn";
    typeText("Guten Tag.");
    $("translate").click();
    await engine.reply(0, "Good day.");
    await idle();
    await vi.waitFor(() => expect(visible("speak")).toBe(true));
    $("speak").click();
    await vi.waitFor(() => expect(speech.spoken).toEqual([["Good day.", "en"]]));
    expect($("speak").getAttribute("aria-pressed")).toBe("true");
    expect($("speak").textContent).toBe("◼");
    expect($("speak").getAttribute("aria-label")).toBe("Stop speaking");
    $("speak").click();
    expect(speech.stopSpeaking).toHaveBeenCalled();
    expect($("speak").getAttribute("aria-pressed")).toBe("false");
    expect($("speak").title).toBe("Speak (system voice)");

    typeText("Bis bald.");
    $("translate").click();
    expect(visible("speak")).toBe(false);
    await engine.reply(1, "See you.");
    await idle();
  });

  it("stays hidden for a target without a voice", async () => {
    const { engine } = setUp();
    typeText("Alpha goes first.");
    $("translate").click();
    await engine.reply(0);
    await idle();
    await new Promise((r) => setTimeout(r, 0));
    expect(visible("speak")).toBe(false);
  });

  it("follows the newest refresh when an older one answers late", async () => {
    const answers: Deferred<boolean>[] = [];
    const speech = fakeSpeech(() => {
      const d = deferred<boolean>();
      answers.push(d);
      return d.promise;
    });
    const { tab } = setUp({ speech });
    tab.setResult("Erste.");
    tab.setResult("Zweite.");
    answers[1]!.resolve(false);
    await vi.waitFor(() => expect(speech.hasSystemVoice).toHaveBeenCalledTimes(2));
    answers[0]!.resolve(true);
    await new Promise((r) => setTimeout(r, 0));
    expect(visible("speak")).toBe(false);
  });
});

describe("the screen scan", () => {
  it("explains a capture that cannot start", async () => {
    const ocrCapture = vi.fn(() => Promise.reject("no X11 display"));
    const { tab } = setUp({ commands: { ocrCapture } });
    await tab.scanScreen();
    expect(log).toHaveBeenCalledWith("[ocr] capture failed:", "no X11 display");
    expect($("error").textContent).toBe(
      "Translation failed. Try again — if it keeps failing, restart Pelundra, or open Settings, press “Remove language pack and engine”, then download it again.",
    );
  });

  it("starts a capture from the button", async () => {
    const { ocrCapture } = setUp();
    $("ocr-btn").click();
    expect(ocrCapture).toHaveBeenCalledOnce();
  });
});

describe("a page loaded again after its web process ended", () => {
  function mapStorage() {
    const map = new Map<string, string>();
    return {
      map,
      storage: {
        getItem: (k: string) => map.get(k) ?? null,
        setItem: (k: string, v: string) => void map.set(k, v),
      },
    };
  }
  /** A fresh page over the same storage, as the window's reload gives. */
  function reload(storage: ReturnType<typeof mapStorage>["storage"], reloaded: boolean) {
    document.body.innerHTML = '<div id="app"></div>';
    writeTemplate($("app"), TABS, installPitch("machine", packSizes(1, 1)), "");
    return setUp({ storage, reloaded });
  }

  it("comes back with the text and languages as they were at the last change", () => {
    const { storage } = mapStorage();
    setUp({ storage });
    $<HTMLSelectElement>("to").value = "fra_Latn";
    $("to").dispatchEvent(new Event("change"));
    typeText("Half a sentence typed");
    typeText("Half a sentence typed, then more");
    reload(storage, true);
    expect(input().value).toBe("Half a sentence typed, then more");
    expect([$<HTMLSelectElement>("from").value, $<HTMLSelectElement>("to").value]).toEqual([
      "eng_Latn",
      "fra_Latn",
    ]);
  });

  it("keeps what a swap and a text from elsewhere put in the box", async () => {
    const { storage } = mapStorage();
    const { tab, engine } = setUp({ storage });
    typeText("Good morning.");
    const run = tab.runTranslateView();
    await engine.reply(0, "Guten Morgen.");
    await run;
    $("swap").click();
    reload(storage, true);
    expect(input().value).toBe("Guten Morgen.");
    expect($<HTMLSelectElement>("from").value).toBe("deu_Latn");
    const again = reload(storage, false);
    again.tab.setLanguages("auto", "spa_Latn");
    again.tab.setInput("from the quick panel");
    reload(storage, true);
    expect(input().value).toBe("from the quick panel");
    expect([$<HTMLSelectElement>("from").value, $<HTMLSelectElement>("to").value]).toEqual([
      "auto",
      "spa_Latn",
    ]);
  });

  it.each([
    ["an ordinary start", false, { text: "yesterday", source: "eng_Latn", target: "fra_Latn" }, ""],
    ["a draft that is not one", true, { text: 42 }, ""],
    ["languages the pickers lack", true, { text: "kept", source: "xx", target: "yy" }, "kept"],
  ])("starts with the usual languages after %s", (_, reloaded, stored, text) => {
    const { storage, map } = mapStorage();
    map.set("pelundra.translate.draft", JSON.stringify(stored));
    reload(storage, reloaded);
    expect(input().value).toBe(text);
    expect([$<HTMLSelectElement>("from").value, $<HTMLSelectElement>("to").value]).toEqual([
      "eng_Latn",
      "deu_Latn",
    ]);
  });
});
