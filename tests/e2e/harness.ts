// Starts the real application through WebKitWebDriver and drives its main window.
import { spawn, type ChildProcess } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { basename, join } from "node:path";
import { expect } from "vitest";
import { startBus, type Bus } from "./desktop-session";
import { childPids, descendants } from "./processes";

export const BINARY = process.env.PELUNDRA_BINARY ?? join(process.cwd(), "build", "pelundra");
// Screenshots for people to look at land beside the suites' reports.
export const RESULTS_DIR = join(BINARY, "..", "test-results");
// What each application run printed (its own and its web processes' stderr, through the driver),
// kept for reading after a failure.
const LOGS_DIR = join(RESULTS_DIR, "app-logs");

// Bounds for waits on the application. They only cap how long a condition may take to come
// true, so they are generous: a loaded two-core machine starts the web view many times slower.
const START_BOUND_MS = 120_000;
const DEFAULT_BOUND_MS = 30_000;

// WebDriver's key codes for the keys tests press (W3C WebDriver, "keyboard actions").
export const Keys = {
  Enter: "\uE007",
  Escape: "\uE00C",
  Tab: "\uE004",
  Backspace: "\uE003",
  Control: "\uE009",
  Shift: "\uE008",
  Alt: "\uE00A",
  ArrowLeft: "\uE012",
  ArrowUp: "\uE013",
  ArrowRight: "\uE014",
  ArrowDown: "\uE015",
} as const;

async function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const srv = createServer();
    srv.once("error", reject);
    srv.listen(0, "127.0.0.1", () => {
      const addr = srv.address();
      const port = typeof addr === "object" && addr ? addr.port : 0;
      srv.close(() => resolve(port));
    });
  });
}

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

// How WebDriver names an element reference inside an action's origin.
const ELEMENT_KEY = "element-6066-11e4-a52e-4f735466cecf";

/**
 * Removes a test's home folder. A helper process of the web view may still be writing its caches
 * into it for a moment, so a folder that fills up again while it is being removed is tried again.
 */
export function removeHome(dir: string): void {
  rmSync(dir, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
}

/**
 * The environment entry that lets the application's pages reach these servers on the loopback
 * address (each given by an address on it), besides the hosts the configuration names. Stand-ins
 * listen on free ports and tell the application which.
 */
export function loopbackAccess(...addresses: string[]): Record<string, string> {
  return { PELUNDRA_LOOPBACK_ORIGINS: addresses.map((a) => new URL(a).origin).join(" ") };
}

function alive(pid: number): boolean {
  try {
    process.kill(pid, 0);
    return !readFileSync(`/proc/${pid}/stat`, "utf8").includes(") Z ");
  } catch {
    return false;
  }
}

export interface AppHandle {
  home: string;
  /** The application's D-Bus session: its own unless the test handed one in. */
  bus: Bus;
  /** Runs a synchronous script in the main page and returns its value. */
  execute<T>(script: string, ...args: unknown[]): Promise<T>;
  /** Runs a script whose last argument is a callback that receives the value. */
  executeAsync<T>(script: string, ...args: unknown[]): Promise<T>;
  url(): Promise<string>;
  /** Waits until a CSS selector matches a displayed element and returns its WebDriver id. */
  find(selector: string, timeoutMs?: number): Promise<string>;
  /** Clicks the element a selector names, as a user would (a real pointer click). */
  click(selector: string): Promise<void>;
  /** Types text into the element a selector names, key by key. */
  type(selector: string, text: string): Promise<void>;
  /** Gives a file input (shown or not) a file, as choosing it in the file chooser does. */
  upload(selector: string, path: string): Promise<void>;
  /** Presses keys on whatever has focus; modifiers stay down until the end of the chord. */
  press(...keys: string[]): Promise<void>;
  /** Holds the primary pointer button down on the element a selector names for `ms`. */
  hold(selector: string, ms: number): Promise<void>;
  /** The text of the element a selector names, as rendered. */
  text(selector: string): Promise<string>;
  /** Polls a script until it returns a truthy value, and returns that value. */
  waitFor<T>(script: string, timeoutMs?: number, ...args: unknown[]): Promise<T>;
  /** Writes a PNG of the current window into the test results folder; returns its path. */
  screenshot(name: string): Promise<string>;
  /** Window handles of the session (main window first), and switching between them. */
  windows(): Promise<string[]>;
  switchTo(handle: string): Promise<void>;
  windowRect(): Promise<{ x: number; y: number; width: number; height: number }>;
  setWindowRect(width: number, height: number): Promise<void>;
  /** The application's process id. */
  pid: number;
  /** Sends a signal to the application and waits up to timeoutMs for it to end. */
  signal(sig: NodeJS.Signals, timeoutMs?: number): Promise<boolean>;
  /** Ends the application (SIGTERM) and the driver; keeps the home folder. */
  quit(): Promise<void>;
  dispose(): Promise<void>;
  driverOutput(): string;
}

export interface StartOptions {
  home?: string;
  env?: Record<string, string>;
  /** A session bus to share; by default every application gets a private one, so copies
   * started by different tests (or engineers) never find each other. */
  bus?: Bus;
}

export async function startApp(options: StartOptions = {}): Promise<AppHandle> {
  const home = options.home ?? mkdtempSync(join(tmpdir(), "pelundra-e2e-"));
  const ownBus = options.bus ? undefined : await startBus();
  const bus = (options.bus ?? ownBus) as Bus;
  const port = await freePort();
  let output = "";
  const driver: ChildProcess = spawn("WebKitWebDriver", [`--port=${port}`], {
    env: {
      ...process.env,
      HOME: home,
      XDG_DATA_HOME: join(home, ".local/share"),
      XDG_CACHE_HOME: join(home, ".cache"),
      XDG_CONFIG_HOME: join(home, ".config"),
      DBUS_SESSION_BUS_ADDRESS: bus.address,
      // WebKit's helper processes outlive the app by a moment and keep writing Mesa's shader
      // cache into the home, which then cannot be removed; nothing a test checks needs it.
      MESA_SHADER_CACHE_DISABLE: "true",
      ...options.env,
    },
    stdio: ["ignore", "pipe", "pipe"],
  });
  driver.stdout?.on("data", (d) => (output += d));
  driver.stderr?.on("data", (d) => (output += d));
  const base = `http://127.0.0.1:${port}`;

  const call = async <T>(method: string, path: string, body?: unknown): Promise<T> => {
    const res = await fetch(base + path, {
      method,
      headers: body === undefined ? {} : { "content-type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const json = (await res.json()) as { value: T & { error?: string; message?: string } };
    if (!res.ok) {
      throw new Error(`WebDriver ${method} ${path}: ${json.value?.error} ${json.value?.message}`);
    }
    return json.value;
  };

  for (const started = Date.now(); ;) {
    try {
      await fetch(`${base}/status`);
      break;
    } catch {
      if (Date.now() - started > START_BOUND_MS) {
        throw new Error(`WebKitWebDriver did not start: ${output}`);
      }
      await sleep(50);
    }
  }
  const session = await call<{ sessionId: string }>("POST", "/session", {
    capabilities: {
      alwaysMatch: {
        "webkitgtk:browserOptions": { binary: BINARY, args: ["--automation"] },
      },
    },
  });
  const sid = session.sessionId;
  const appPid = childPids(driver.pid ?? 0).find((p) => {
    try {
      return readFileSync(`/proc/${p}/cmdline`, "utf8").startsWith(BINARY);
    } catch {
      return false;
    }
  });
  if (!appPid) throw new Error("the application process was not found");
  let ended = false;

  const handle: AppHandle = {
    home,
    bus,
    execute: (script, ...args) => call("POST", `/session/${sid}/execute/sync`, { script, args }),
    executeAsync: (script, ...args) =>
      call("POST", `/session/${sid}/execute/async`, { script, args }),
    url: () => call("GET", `/session/${sid}/url`),
    find: async (selector, timeoutMs = DEFAULT_BOUND_MS) => {
      let last = "";
      for (let t = 0; t <= timeoutMs; t += 100) {
        try {
          const el = await call<Record<string, string>>("POST", `/session/${sid}/element`, {
            using: "css selector",
            value: selector,
          });
          const id = Object.values(el)[0] ?? "";
          if (await call<boolean>("GET", `/session/${sid}/element/${id}/displayed`)) return id;
          last = "not displayed";
        } catch (e) {
          last = String(e);
        }
        await sleep(100);
      }
      throw new Error(`no element for ${selector}: ${last}`);
    },
    click: async (selector) => {
      // A view that redraws between finding and clicking (a list reloading) leaves a stale
      // reference; the selector is looked up again, as a person would look again.
      for (let attempt = 1; ; attempt++) {
        const id = await handle.find(selector);
        try {
          await call("POST", `/session/${sid}/element/${id}/click`, {});
          return;
        } catch (e) {
          if (attempt >= 5 || !String(e).includes("stale element reference")) throw e;
          await sleep(100);
        }
      }
    },
    type: async (selector, text) => {
      const id = await handle.find(selector);
      await call("POST", `/session/${sid}/element/${id}/value`, { text });
    },
    upload: async (selector, path) => {
      const el = await call<Record<string, string>>("POST", `/session/${sid}/element`, {
        using: "css selector",
        value: selector,
      });
      const id = Object.values(el)[0] ?? "";
      await call("POST", `/session/${sid}/element/${id}/value`, { text: path });
    },
    press: async (...keys) => {
      const down = keys.map((value) => ({ type: "keyDown", value }));
      const up = [...keys].reverse().map((value) => ({ type: "keyUp", value }));
      await call("POST", `/session/${sid}/actions`, {
        actions: [{ type: "key", id: "keyboard", actions: [...down, ...up] }],
      });
      await call("DELETE", `/session/${sid}/actions`).catch(() => undefined);
    },
    hold: async (selector, ms) => {
      const id = await handle.find(selector);
      await call("POST", `/session/${sid}/actions`, {
        actions: [
          {
            type: "pointer",
            id: "mouse",
            parameters: { pointerType: "mouse" },
            actions: [
              { type: "pointerMove", origin: { [ELEMENT_KEY]: id }, x: 0, y: 0 },
              { type: "pointerDown", button: 0 },
              { type: "pause", duration: ms },
              { type: "pointerUp", button: 0 },
            ],
          },
        ],
      });
      await call("DELETE", `/session/${sid}/actions`).catch(() => undefined);
    },
    text: async (selector) => {
      const id = await handle.find(selector);
      return call<string>("GET", `/session/${sid}/element/${id}/text`);
    },
    waitFor: async <T>(script: string, timeoutMs = DEFAULT_BOUND_MS, ...args: unknown[]) => {
      let value: unknown;
      for (let t = 0; t <= timeoutMs; t += 100) {
        value = await handle.execute<unknown>(script, ...args).catch(() => undefined);
        if (value) return value as T;
        await sleep(100);
      }
      throw new Error(`timed out waiting for: ${script} (last value ${JSON.stringify(value)})`);
    },
    screenshot: async (name) => {
      // Two animation frames, so what the last script changed has been painted.
      await handle.executeAsync(
        "const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));",
      );
      const png = await call<string>("GET", `/session/${sid}/screenshot`);
      mkdirSync(RESULTS_DIR, { recursive: true });
      const path = join(RESULTS_DIR, `${name}.png`);
      writeFileSync(path, Buffer.from(png, "base64"));
      return path;
    },
    windows: () => call("GET", `/session/${sid}/window/handles`),
    switchTo: async (h) => {
      await call("POST", `/session/${sid}/window`, { handle: h });
    },
    windowRect: () => call("GET", `/session/${sid}/window/rect`),
    setWindowRect: async (width, height) => {
      await call("POST", `/session/${sid}/window/rect`, { width, height });
    },
    pid: appPid,
    signal: async (sig, timeoutMs = 10_000) => {
      process.kill(appPid, sig);
      for (let t = 0; t < timeoutMs; t += 50) {
        if (!alive(appPid)) return true;
        await sleep(50);
      }
      return false;
    },
    quit: async () => {
      if (ended) return;
      ended = true;
      clearInterval(watch);
      keepOutput();
      // The web and network processes outlive the app for a moment (writing their caches into
      // the test's home); wait for them too, so the home can be removed.
      const helpers = descendants(appPid);
      if (alive(appPid)) {
        if (!(await handle.signal("SIGTERM"))) process.kill(appPid, "SIGKILL");
      }
      await call("DELETE", `/session/${sid}`).catch(() => undefined);
      driver.kill("SIGTERM");
      for (let t = 0; t < 10_000 && helpers.some(alive); t += 50) await sleep(50);
      ownBus?.stop();
    },
    dispose: async () => {
      await handle.quit();
      if (!options.home) removeHome(home);
    },
    driverOutput: () => output,
  };
  // The log of this run, and a loud word when the application ended before the test ended it:
  // a crash shows up as a lost WebDriver session, which says nothing about its cause.
  const logName = `${basename(expect.getState().testPath ?? "app")}-${appPid}.log`;
  const keepOutput = () => {
    mkdirSync(LOGS_DIR, { recursive: true });
    writeFileSync(join(LOGS_DIR, logName), output);
  };
  const watch = setInterval(() => {
    if (ended || alive(appPid)) return;
    clearInterval(watch);
    keepOutput();
    console.error(
      `the application (pid ${appPid}) ended by itself; its output is in ${join(LOGS_DIR, logName)}:\n` +
        output.slice(-4000),
    );
  }, 500);
  watch.unref();
  // Let the page finish loading before tests look at it.
  await handle.waitFor(`return document.readyState === "complete"`, START_BOUND_MS);
  return handle;
}
