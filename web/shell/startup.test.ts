// @vitest-environment happy-dom
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { DesktopEvents, EngineStatus } from "../desktop/commands";
import { el } from "../ui/dom";
import { createShellHooks } from "./hooks";
import { listenToNativeEvents, startApp } from "./startup";
import { installOffer } from "./install";
import { createTabs, TABS } from "./tabs";
import { writeTemplate } from "./template";
import { installPitch, packSizes } from "../ui/texts";
import { createTranslateTab, type TranslateTab } from "../tabs/translate/view";
import { deferred } from "../../tests/support/deferred";

const RELOADED = "The window stopped unexpectedly and was reloaded.";

const STATUS: EngineStatus = {
  platformSupported: true,
  cli: "/e/pelundra-engine",
  model: "/e/madlad-q3km.gguf",
  judge: "/e/minilm-q4.gguf",
  daemonLive: false,
  gpuLayers: null,
  lastGpuLayers: null,
  gpuLayersRequested: 0,
  modelBytes: 1405763008,
  judgeBytes: 124835104,
};

const $ = (id: string) => document.getElementById(id)!;
const shown = () => ({
  main: $("main-ui").classList.contains("visible"),
  install: $("install").classList.contains("visible"),
});

beforeEach(() => {
  document.body.innerHTML = '<div id="app"></div>';
  const sizes = packSizes(1, 1);
  writeTemplate($("app"), TABS, installPitch("machine", sizes), "");
});

describe("startApp", () => {
  function start(
    status: () => Promise<EngineStatus>,
    ensureJudge = () => Promise.resolve(STATUS),
    reloaded = false,
  ) {
    const deps = {
      root: document,
      commands: { engineStatus: vi.fn(status), engineEnsureJudge: vi.fn(ensureJudge) },
      setInstallOffer: vi.fn(),
      probeJudge: vi.fn(() => Promise.resolve(true)),
      translateTab: { setError: vi.fn() },
      reloaded,
    };
    return { deps, done: startApp(deps) };
  }

  it("shows the main interface and probes the checker when engine and model are there", async () => {
    const { deps, done } = start(() => Promise.resolve(STATUS));
    await done;
    expect(shown()).toEqual({ main: true, install: false });
    expect(document.activeElement?.id).toBe("input");
    expect(deps.probeJudge).toHaveBeenCalledOnce();
    expect(deps.commands.engineEnsureJudge).not.toHaveBeenCalled();
    expect(deps.setInstallOffer).toHaveBeenCalledWith(installOffer(STATUS));
  });

  it("fetches a missing checker without waiting, and probes again once it is there", async () => {
    const fetched = deferred<EngineStatus>();
    const { deps, done } = start(
      () => Promise.resolve({ ...STATUS, judge: null }),
      () => fetched.promise,
    );
    await done;
    expect(deps.commands.engineEnsureJudge).toHaveBeenCalledOnce();
    expect(deps.probeJudge).toHaveBeenCalledOnce();
    fetched.resolve(STATUS);
    await vi.waitFor(() => expect(deps.probeJudge).toHaveBeenCalledTimes(2));
  });

  it.each([
    ["answers without a checker", () => Promise.resolve({ ...STATUS, judge: null })],
    ["fails", () => Promise.reject("checker download failed (HTTP 404)")],
  ])("does not probe again when the checker fetch %s", async (_, ensureJudge) => {
    const { deps, done } = start(() => Promise.resolve({ ...STATUS, judge: null }), ensureJudge);
    await done;
    await new Promise((r) => setTimeout(r, 0));
    expect(deps.probeJudge).toHaveBeenCalledOnce();
  });

  it("shows the install screen when the model is missing", async () => {
    const { deps, done } = start(() => Promise.resolve({ ...STATUS, model: null, judge: null }));
    await done;
    expect(shown()).toEqual({ main: false, install: true });
    expect($("install-btn").style.display).toBe("");
    expect(deps.probeJudge).not.toHaveBeenCalled();
  });

  it("hides Download where no engine build exists", async () => {
    const { done } = start(() =>
      Promise.resolve({ ...STATUS, cli: null, model: null, platformSupported: false }),
    );
    await done;
    expect(shown()).toEqual({ main: false, install: true });
    expect($("install-btn").style.display).toBe("none");
    expect($("install-error").textContent).toBe(
      "The native engine has no binary for this platform yet (win-x64, linux-x64, macos-arm64, macos-x64 only).",
    );
  });

  it("keeps the main interface usable when the bridge does not answer", async () => {
    const { deps, done } = start(() => Promise.reject("the desktop bridge is not available"));
    await done;
    expect(shown()).toEqual({ main: true, install: false });
    expect(deps.translateTab.setError).toHaveBeenCalledWith(
      "engine bridge unavailable: the desktop bridge is not available",
    );
  });

  it.each([
    ["the main interface", () => Promise.resolve(STATUS), "error", RELOADED],
    [
      "the install screen",
      () => Promise.resolve({ ...STATUS, cli: null, model: null }),
      "install-error",
      RELOADED,
    ],
    [
      "a bridge that does not answer",
      () => Promise.reject("the desktop bridge is not available"),
      "error",
      `${RELOADED} engine bridge unavailable: the desktop bridge is not available`,
    ],
  ])("says on %s that the window was reloaded", async (_, status, line, text) => {
    const { deps, done } = start(status, undefined, true);
    await done;
    const said =
      line === "error" ? deps.translateTab.setError.mock.calls.at(-1)?.[0] : $(line).textContent;
    expect(said).toBe(text);
  });

  it("says nothing of a reload on an ordinary start", async () => {
    const { deps, done } = start(() => Promise.resolve(STATUS));
    await done;
    expect(deps.translateTab.setError).not.toHaveBeenCalled();
  });

  it("says on the install screen what an install would fetch", async () => {
    const status = { ...STATUS, cli: null, engineBytes: 1887922 };
    const { deps, done } = start(() => Promise.resolve(status));
    await done;
    expect(shown()).toEqual({ main: false, install: true });
    expect(deps.setInstallOffer).toHaveBeenCalledWith(installOffer(status));
  });
});

describe("native events", () => {
  type Handlers = { [K in keyof DesktopEvents]?: (payload: DesktopEvents[K]) => void };
  const handlers: Handlers = {};
  const calls: string[] = [];
  const tab: TranslateTab = {
    runTranslateView: () => calls.push("run"),
    translateNewText: () => calls.push("new run"),
    setInput: (t) => calls.push(`input ${JSON.stringify(t)}`),
    setLanguages: (s, t) => calls.push(`languages ${s} ${t}`),
    setResult: (t) => calls.push(`result ${t}`),
    setError: (t) => calls.push(`error ${t}`),
    markFromScreenshot: () => calls.push("screenshot"),
    scanScreen: () => calls.push("scan"),
    daemonState: (e) => calls.push(`daemon ${e.state}`),
    initMic: () => calls.push("mic"),
  };
  const fire = <K extends keyof DesktopEvents>(event: K, payload: DesktopEvents[K]) =>
    (handlers[event] as (p: DesktopEvents[K]) => void)(payload);

  beforeEach(async () => {
    calls.length = 0;
    await listenToNativeEvents(
      (event, handler) => {
        (handlers as Record<string, unknown>)[event] = handler;
        return Promise.resolve(() => undefined);
      },
      tab,
      (text) => text.replace(/-\n/g, "").trim(),
      () => calls.push("show translate"),
    );
  });

  it.each([
    [
      "the quick panel's text with its languages",
      "hotkey-translate",
      { text: "  Hello\n", source: "auto", target: "deu_Latn" },
      ["show translate", "languages auto deu_Latn", 'input "Hello"', "run"],
    ],
    [
      "a clipboard text without languages",
      "hotkey-translate",
      { text: "Hello", source: null, target: null },
      ["show translate", "languages null null", 'input "Hello"', "run"],
    ],
    [
      "a blank hotkey text",
      "hotkey-translate",
      { text: " \n ", source: "auto", target: "deu_Latn" },
      [],
    ],
    [
      "screen text",
      "ocr-translate",
      "trans-\nlate ",
      ["show translate", "screenshot", 'input "translate"', "new run"],
    ],
    [
      "screen text that cleans to nothing",
      "ocr-translate",
      "  ",
      ["show translate", "error No text was recognized in that region"],
    ],
    ["a capture failure", "ocr-error", "no display", ["show translate", "error no display"]],
    [
      "a capture failure without text",
      "ocr-error",
      "",
      ["show translate", "error Screen capture failed"],
    ],
  ] as const)("handles %s", (_, event, payload, want) => {
    fire(event, payload);
    expect(calls).toEqual(want);
  });

  it("hands the daemon's state to the Translate tab", () => {
    fire("engine-daemon-state", { state: "starting" });
    expect(calls).toEqual(["daemon starting"]);
  });
});

describe("shell hooks", () => {
  it("restores a translation onto the Translate tab, picking only languages it offers", () => {
    const from = $("from") as HTMLSelectElement;
    const to = $("to") as HTMLSelectElement;
    const option = (value: string) => el("option", { value }, value);
    const tab = createTranslateTab({ root: document });
    from.replaceChildren(option("auto"), option("eng_Latn"));
    to.replaceChildren(option("spa_Latn"), option("heb_Hebr"));
    to.value = "spa_Latn";
    const hooks = createShellHooks(document, () => tabs, tab);
    const tabs = createTabs({ root: document, viewOptions: () => ({}) as never });
    tabs.showTab("docs");
    const edits: string[] = [];
    $("input").addEventListener("input", () =>
      edits.push(($("input") as HTMLTextAreaElement).value),
    );

    hooks.restore({
      source: "eng_Latn",
      target: "xxx_Latn",
      sourceText: "Good morning",
      resultText: "Buenos días",
    });
    expect($("view-translate").hidden).toBe(false);
    expect([from.value, to.value]).toEqual(["eng_Latn", "spa_Latn"]);
    expect(edits).toEqual(["Good morning"]);
    expect($("result").textContent).toBe("Buenos días");
    expect($("result").classList.contains("placeholder")).toBe(false);
  });

  it("goes back to a fresh first-run screen after the engine was removed", () => {
    const tabs = createTabs({ root: document, viewOptions: () => ({}) as never });
    const resetInstall = vi.fn();
    const hooks = createShellHooks(
      document,
      () => tabs,
      createTranslateTab({ root: document }),
      resetInstall,
    );
    tabs.showTab("docs");
    $("main-ui").classList.add("visible");
    hooks.uninstalled();
    expect(shown()).toEqual({ main: false, install: true });
    expect(resetInstall).toHaveBeenCalledTimes(1);
    // The next install opens the main interface on the Translate tab, as the first one did.
    expect($("view-translate").hidden).toBe(false);
  });
});
