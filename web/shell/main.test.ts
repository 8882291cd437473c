// @vitest-environment happy-dom
// The whole main window page over a stand-in for the desktop bridge.
import { beforeEach, describe, expect, it, vi } from "vitest";

type Handler = (e: { event: string; payload: unknown }) => void;

function fakeBridge(answers: Record<string, (args: Record<string, unknown>) => Promise<unknown>>) {
  const listeners = new Map<string, Handler[]>();
  const calls: string[] = [];
  const bridge = {
    invoke: (cmd: string, args: Record<string, unknown>) => {
      calls.push(cmd);
      if (cmd === "event.listen" || cmd === "event.unlisten") return Promise.resolve(null);
      const answer = answers[cmd];
      return answer ? answer(args) : Promise.reject(`unknown command ${cmd}`);
    },
    listen: (event: string, handler: Handler) => {
      listeners.set(event, [...(listeners.get(event) ?? []), handler]);
      return 1;
    },
    unlisten: () => undefined,
  };
  Object.defineProperty(window, "__pelundra", { value: bridge, configurable: true });
  return {
    calls,
    emit: (event: string, payload: unknown) =>
      (listeners.get(event) ?? []).forEach((h) => h({ event, payload })),
  };
}

const STATUS = {
  platformSupported: true,
  cli: null,
  model: null,
  judge: null,
  daemonLive: false,
  gpuLayers: null,
  lastGpuLayers: null,
  gpuLayersRequested: 0,
  modelBytes: 2_000_000_000,
  judgeBytes: 200_000_000,
};

const $ = (id: string) => document.getElementById(id) as HTMLButtonElement;
const visible = (id: string) => $(id).classList.contains("visible");

async function openPage() {
  vi.resetModules();
  document.body.innerHTML = '<div id="app"></div>';
  await import("./main");
}

beforeEach(() => {
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});

// Each test imports the whole page afresh, its every view included, which on a busy machine
// outlasts the default five seconds by itself.
describe("the main window page", { timeout: 30_000 }, () => {
  it("installs from the first-run screen and then shows the main interface", async () => {
    let finish!: (status: unknown) => void;
    const bridge = fakeBridge({
      engine_status: () => Promise.resolve(STATUS),
      engine_install: () => new Promise((resolve) => (finish = resolve)),
    });
    await openPage();
    await vi.waitFor(() => expect(visible("install")).toBe(true));
    expect(visible("main-ui")).toBe(false);
    expect($("install-pitch").textContent).toMatch(/^A one-time download of about 2\.2 GB/);

    $("install-btn").click();
    bridge.emit("engine-install-progress", { stage: "model", received: 500_000_000, total: 2e9 });
    expect($("progress-label").textContent).toBe(
      "Downloading language pack (2.0 GB)… 500 MB / 2.0 GB",
    );
    expect($("progress-bar").style.width).toBe("25%");
    finish({ ...STATUS, cli: "/e/x", model: "/e/m" });
    await vi.waitFor(() => expect(visible("main-ui")).toBe(true));
    expect(visible("install")).toBe(false);
    expect(document.activeElement?.id).toBe("input");
    expect(bridge.calls.filter((c) => c === "engine_install")).toHaveLength(1);
  });

  it("starts on the main interface, asks for a missing checker and shows dropped names as text", async () => {
    const bridge = fakeBridge({
      engine_status: () => Promise.resolve({ ...STATUS, cli: "/e/x", model: "/e/m" }),
      engine_embed: () => Promise.reject("embed task failed: no checker"),
      engine_ensure_judge: () => Promise.reject("checker download failed (HTTP 404)"),
    });
    await openPage();
    await vi.waitFor(() => expect(bridge.calls).toContain("engine_ensure_judge"));
    expect(visible("main-ui")).toBe(true);
    expect(bridge.calls.indexOf("engine_embed")).toBeLessThan(
      bridge.calls.indexOf("engine_ensure_judge"),
    );

    $("tab-docs").click();
    const name = '<img src=x onerror="window.pwned=1">.zip';
    const drop = new Event("drop", { bubbles: true, cancelable: true });
    Object.defineProperty(drop, "dataTransfer", { value: { files: [new File(["x"], name)] } });
    window.dispatchEvent(drop);
    expect($("view-translate").hidden).toBe(false);
    expect($("error").textContent).toBe(
      `Pelundra does not open "${name}". Try a document, a PDF, a picture, or a video or audio file.`,
    );
    expect($("error").querySelector("img")).toBeNull();
    expect(visible("error")).toBe(true);
  });
});
