// @vitest-environment happy-dom
import { beforeEach, describe, expect, it, vi } from "vitest";
import { deferred, type Deferred } from "../../tests/support/deferred";
import {
  InMemoryTm,
  LANGUAGES,
  type GlossaryEntry,
  type TranslationEngine,
} from "../pipeline/index";
import type { PrefStorage } from "../ui/prefs";
import {
  COPIED_MS,
  QUICK_LAST_KEY,
  QUICK_TARGET_KEY,
  QUICK_TEXTS,
  mountQuickPanel,
  quickErrorText,
  quickTarget,
  type QuickPanelDeps,
} from "./quick";

const $ = <T extends HTMLElement = HTMLElement>(id: string) => document.getElementById(id) as T;
const settle = () => new Promise((r) => setTimeout(r, 0));

/** An engine whose every call waits until the test answers it. */
function heldEngine() {
  const calls: { text: string; target: string; source: string; answer: Deferred<string> }[] = [];
  const engine: TranslationEngine = {
    id: "madlad-native",
    where: "device",
    translate: (text, target, source) => {
      const answer = deferred<string>();
      calls.push({ text, target, source, answer });
      return answer.promise;
    },
  };
  return { engine, calls };
}

/** Storage over a map; `failing` makes reads and writes throw. */
function mapStorage(initial: Record<string, string> = {}, failing = false) {
  const map = new Map(Object.entries(initial));
  const storage: PrefStorage = {
    getItem: (k) => {
      if (failing) throw new Error("blocked");
      return map.get(k) ?? null;
    },
    setItem: (k, v) => {
      if (failing) throw new Error("blocked");
      map.set(k, v);
    },
  };
  return { storage, map };
}

function mount(overrides: Partial<QuickPanelDeps> = {}) {
  const root = document.getElementById("quick")!;
  let quickText: ((payload: string) => void) | undefined;
  const commands = {
    quickHide: vi.fn(() => Promise.resolve(null)),
    quickExpand: vi.fn((_text: string, _source: string, _target: string) => Promise.resolve(null)),
    quickReady: vi.fn((): Promise<string | null> => Promise.resolve(null)),
  };
  const timers: { fn: () => void; ms: number }[] = [];
  const clipboard = { writeText: vi.fn((_text: string) => Promise.resolve()) };
  const glossary: GlossaryEntry[] = [];
  const { engine, calls } = heldEngine();
  const deps: QuickPanelDeps = {
    root,
    keys: document,
    commands,
    onEvent: (_event, handler) => {
      quickText = handler;
      return Promise.resolve(() => undefined);
    },
    engine,
    memory: () => new InMemoryTm(),
    glossaryForRun: vi.fn(() => Promise.resolve(glossary)),
    clipboard: () => clipboard,
    clock: {
      setTimeout: (fn, ms) => timers.push({ fn, ms }),
      clearTimeout: (id) => timers.splice(id - 1, 1, { fn: () => undefined, ms: 0 }),
    },
    storage: mapStorage().storage,
    log: () => undefined,
    ...overrides,
  };
  const panel = mountQuickPanel(deps);
  /** The native side hands the page a clipboard text. */
  const send = async (payload: string) => {
    quickText?.(payload);
    await settle();
  };
  return { panel, deps, commands, calls, timers, clipboard, glossary, send };
}

const shown = () => ({
  src: $("quick-src").textContent,
  out: $("quick-out").textContent,
  working: $("quick-out").classList.contains("is-working"),
  status: $("quick-status").textContent,
  copy: $<HTMLButtonElement>("quick-copy").disabled ? "disabled" : "enabled",
});

beforeEach(() => {
  document.body.innerHTML = '<div id="app"><div id="quick"></div></div>';
});

describe("quickTarget", () => {
  it.each([
    [null, "spa_Latn"],
    ["", "spa_Latn"],
    ["xxx_Latn", "spa_Latn"],
    ["deu", "spa_Latn"],
    ["deu_Latn", "deu_Latn"],
    ["jpn_Jpan", "jpn_Jpan"],
  ])("reads %j as %s", (stored, target) => {
    expect(quickTarget(stored, LANGUAGES)).toBe(target);
  });

  it.each([
    ["a stored language", { [QUICK_TARGET_KEY]: "fra_Latn" }, false, "fra_Latn"],
    ["a code outside the table", { [QUICK_TARGET_KEY]: "klingon" }, false, "spa_Latn"],
    ["unreadable storage", {}, true, "spa_Latn"],
  ])("opens on %s", (_name, stored, failing, target) => {
    mount({ storage: mapStorage(stored, failing).storage });
    expect($<HTMLSelectElement>("quick-to").value).toBe(target);
  });
});

describe("the panel at load", () => {
  it("offers every language by its English name and waits with the hint", () => {
    mount();
    const options = [...$<HTMLSelectElement>("quick-to").options];
    expect(options.map((o) => o.value)).toEqual(LANGUAGES.map((l) => l.flores));
    expect(options.find((o) => o.value === "deu_Latn")?.textContent).toBe("German");
    expect(shown()).toEqual({
      src: "",
      out: "Press Ctrl+Shift+T with text copied.",
      working: false,
      status: "",
      copy: "disabled",
    });
  });

  it("asks for the text that waited for it only once its listener is in place", async () => {
    const listening = deferred<() => void>();
    const { commands, calls } = mount({ onEvent: () => listening.promise });
    commands.quickReady.mockImplementation(() => Promise.resolve("  hello\n"));
    await settle();
    expect(commands.quickReady).not.toHaveBeenCalled();
    listening.resolve(() => undefined);
    await settle();
    expect(commands.quickReady).toHaveBeenCalledOnce();
    expect(shown()).toMatchObject({ src: "hello", working: true });
    expect(calls.map((c) => c.text)).toEqual(["hello"]);
  });

  it("keeps the hint when nothing waited for it", async () => {
    const { calls } = mount();
    await settle();
    expect(shown()).toMatchObject({ src: "", out: "Press Ctrl+Shift+T with text copied." });
    expect(calls).toEqual([]);
  });
});

describe("runQuickTranslation", () => {
  it("translates the trimmed clipboard text from a detected source with the shared glossary", async () => {
    const { calls, glossary, send, deps } = mount();
    glossary.push({ term: "Cloudmere", translation: "Wolkenmeer", updatedAt: 1 });
    await send("  Cloudmere is here.\n");
    expect(shown()).toMatchObject({
      src: "Cloudmere is here.",
      out: "",
      working: true,
      status: "Translating…",
      copy: "disabled",
    });
    expect(deps.glossaryForRun).toHaveBeenCalledWith("auto", "spa_Latn");
    expect(calls).toHaveLength(1);
    const [call] = calls;
    // The term is masked on its way to the engine and put back after.
    expect(call?.text).not.toContain("Cloudmere");
    expect(call?.target).toBe("spa_Latn");
    expect(call?.source).toBe("eng_Latn");
    call?.answer.resolve(`Aquí está ${call.text.replace(" is here.", "")}.`);
    await settle();
    expect(shown()).toEqual({
      src: "Cloudmere is here.",
      out: "Aquí está Wolkenmeer.",
      working: false,
      status: "",
      copy: "enabled",
    });
  });

  it("ignores a blank text and keeps what it shows", async () => {
    const { calls, send } = mount();
    await send(" \n\t");
    expect(calls).toHaveLength(0);
    expect(shown().out).toBe(QUICK_TEXTS.hint);
  });

  it("discards a run that a newer text superseded, even when it answers last", async () => {
    const { calls, send } = mount();
    await send("First text.");
    await send("Second text.");
    expect(calls.map((c) => c.text)).toEqual(["First text.", "Second text."]);
    calls[1]?.answer.resolve("Segundo texto.");
    await settle();
    calls[0]?.answer.resolve("Primer texto.");
    await settle();
    expect(shown()).toMatchObject({ src: "Second text.", out: "Segundo texto.", copy: "enabled" });
  });

  it("re-translates the last text when another language is picked, and remembers it", async () => {
    const { storage, map } = mapStorage();
    const { calls, send } = mount({ storage });
    await send("Good morning.");
    const picker = $<HTMLSelectElement>("quick-to");
    picker.value = "deu_Latn";
    picker.dispatchEvent(new Event("change"));
    await settle();
    expect(map.get(QUICK_TARGET_KEY)).toBe("deu_Latn");
    expect(calls.map((c) => [c.text, c.target])).toEqual([
      ["Good morning.", "spa_Latn"],
      ["Good morning.", "deu_Latn"],
    ]);
  });

  it("still re-translates when the choice cannot be stored", async () => {
    const { calls, send } = mount({ storage: mapStorage({}, true).storage });
    await send("Good morning.");
    $<HTMLSelectElement>("quick-to").value = "fra_Latn";
    $("quick-to").dispatchEvent(new Event("change"));
    await settle();
    expect(calls.map((c) => c.target)).toEqual(["spa_Latn", "fra_Latn"]);
  });
});

describe("failures", () => {
  it.each([
    ["translate engine produced no output", QUICK_TEXTS.notInstalled],
    ["engine program not installed", QUICK_TEXTS.notInstalled],
    ["model NOT INSTALLED", QUICK_TEXTS.notInstalled],
    ["translation timed out", "Translation failed: translation timed out"],
    [new Error("disk full"), "Translation failed: disk full"],
  ])("shows %s as %j", (error, text) => {
    expect(quickErrorText(error)).toBe(text);
  });

  it("shows the failure and keeps copying off until a later run succeeds", async () => {
    const { calls, send, clipboard } = mount();
    await send("One.");
    calls[0]?.answer.resolve("Uno.");
    await settle();
    await send("Two.");
    calls[1]?.answer.reject("translation timed out");
    await settle();
    expect(shown()).toEqual({
      src: "Two.",
      out: "Translation failed: translation timed out",
      working: false,
      status: "",
      copy: "disabled",
    });
    await send("Three.");
    calls[2]?.answer.resolve("Tres.");
    await settle();
    $("quick-copy").click();
    await settle();
    expect(clipboard.writeText).toHaveBeenCalledWith("Tres.");
  });
});

describe("the controls", () => {
  it("copies the result, says so, and clears the word after a moment", async () => {
    const { calls, send, clipboard, timers } = mount();
    await send("Hello.");
    calls[0]?.answer.resolve("Hola.");
    await settle();
    $("quick-copy").click();
    await settle();
    expect(clipboard.writeText).toHaveBeenCalledWith("Hola.");
    expect(shown().status).toBe("Copied.");
    expect(timers.map((t) => t.ms)).toEqual([COPIED_MS]);
    timers[0]?.fn();
    expect(shown().status).toBe("");
  });

  it("says when the clipboard refuses the text, and leaves that in place", async () => {
    const clipboard = { writeText: vi.fn(() => Promise.reject(new Error("NotAllowedError"))) };
    const { calls, send, timers } = mount({ clipboard: () => clipboard });
    await send("Hello.");
    calls[0]?.answer.resolve("Hola.");
    await settle();
    $("quick-copy").click();
    await settle();
    expect(shown().status).toBe("Could not copy.");
    expect(timers).toHaveLength(0);
  });

  it("hides on Escape anywhere and on the close button, and opens the text in the main window", async () => {
    const { commands, send } = mount();
    const escape = new KeyboardEvent("keydown", { key: "Escape", cancelable: true, bubbles: true });
    $("quick-out").dispatchEvent(escape);
    expect(escape.defaultPrevented).toBe(true);
    $("quick-close").click();
    expect(commands.quickHide).toHaveBeenCalledTimes(2);

    // The text goes with the languages the panel translates it with, so the main window shows
    // the translation the panel showed.
    $("quick-expand").click();
    await send("  Hello there.\n");
    $("quick-expand").click();
    const to = $<HTMLSelectElement>("quick-to");
    to.value = "fas_Arab";
    to.dispatchEvent(new Event("change"));
    $("quick-expand").click();
    expect(commands.quickExpand.mock.calls).toEqual([
      ["", "auto", "spa_Latn"],
      ["Hello there.", "auto", "spa_Latn"],
      ["Hello there.", "auto", "fas_Arab"],
    ]);
  });
});

describe("a panel page loaded again after its web process ended", () => {
  const RELOADED = "The window stopped unexpectedly and was reloaded.";

  it("translates its last text again and says the window was reloaded", async () => {
    const { storage } = mapStorage();
    const first = mount({ storage });
    await first.send("Good night.");
    // The page ends mid-run; the window loads it afresh over the same storage.
    document.body.innerHTML = '<div id="app"><div id="quick"></div></div>';
    const again = mount({ storage, reloaded: true });
    await settle();
    expect(again.calls.map((c) => c.text)).toEqual(["Good night."]);
    expect(shown()).toMatchObject({ src: "Good night.", working: true, status: "Translating…" });
    again.calls[0]?.answer.resolve("Buenas noches.");
    await settle();
    expect(shown()).toEqual({
      src: "Good night.",
      out: "Buenas noches.",
      working: false,
      status: RELOADED,
      copy: "enabled",
    });
  });

  it.each([
    ["loaded again before anything was translated", true, {}, RELOADED],
    ["started as usual after a text was translated", false, { [QUICK_LAST_KEY]: "Hi." }, ""],
  ])("waits with the hint when %s", async (_, reloaded, stored, status) => {
    const { calls } = mount({ storage: mapStorage(stored).storage, reloaded });
    await settle();
    expect(calls).toHaveLength(0);
    expect(shown()).toMatchObject({ out: QUICK_TEXTS.hint, status });
  });
});
