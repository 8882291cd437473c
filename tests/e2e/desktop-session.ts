// A private D-Bus session for one test file, and the tray menu as a desktop shell sees it.
import { execFile, spawn, type ChildProcess } from "node:child_process";
import { chmodSync, existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";

const run = promisify(execFile);
export const BUILD_DIR = join(process.env.PELUNDRA_BINARY ?? "build/pelundra", "..");

export interface Bus {
  address: string;
  stop(): void;
}

export async function startBus(): Promise<Bus> {
  const { stdout } = await run("dbus-daemon", [
    "--session",
    "--fork",
    "--print-address=1",
    "--print-pid=1",
  ]);
  const [address, pid] = stdout.trim().split("\n");
  if (!address || !pid) throw new Error(`dbus-daemon said: ${stdout}`);
  return { address, stop: () => process.kill(Number(pid), "SIGTERM") };
}

export interface TrayHost {
  /** The items that registered with the host so far. */
  items(): string[];
  stop(): Promise<void>;
}

// A StatusNotifier host on the bus, as a desktop panel with a tray provides one.
export async function startTrayHost(bus: Bus): Promise<TrayHost> {
  const child = spawn(join(BUILD_DIR, "tests/support/tray-host/tray-host"), [], {
    env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: bus.address },
    stdio: ["ignore", "pipe", "inherit"],
  });
  let out = "";
  const exited = new Promise<void>((resolve) => child.on("exit", () => resolve()));
  await new Promise<void>((resolve, reject) => {
    child.stdout?.on("data", (d) => {
      out += d;
      if (out.includes("ready\n")) resolve();
    });
    child.on("exit", () => reject(new Error(`tray-host ended: ${out}`)));
  });
  return {
    items: () => [...out.matchAll(/^item (.*)$/gm)].map((m) => m[1] ?? ""),
    stop: async () => {
      child.kill("SIGTERM");
      await exited;
    },
  };
}

export interface Compositor {
  /** WAYLAND_DISPLAY and XDG_RUNTIME_DIR for a client of this compositor. */
  env: Record<string, string>;
  stop(): Promise<void>;
}

// A headless Wayland compositor in a private runtime folder: a Wayland session beside the X
// display the tests run on, as XWayland offers one.
export async function startWayland(): Promise<Compositor> {
  const runtime = mkdtempSync(join(tmpdir(), "pelundra-wayland-"));
  chmodSync(runtime, 0o700);
  const child = spawn(
    "weston",
    ["--backend=headless-backend.so", "--socket=wayland-test", "--idle-time=0"],
    { env: { ...process.env, XDG_RUNTIME_DIR: runtime }, stdio: "ignore" },
  );
  const exited = new Promise<void>((resolve) => child.on("exit", () => resolve()));
  for (let t = 0; !existsSync(join(runtime, "wayland-test")); t += 50) {
    if (t > 10_000 || child.exitCode !== null) throw new Error("weston did not start");
    await new Promise((r) => setTimeout(r, 50));
  }
  return {
    env: { WAYLAND_DISPLAY: "wayland-test", XDG_RUNTIME_DIR: runtime },
    stop: async () => {
      child.kill("SIGTERM");
      await exited;
      rmSync(runtime, { recursive: true, force: true });
    },
  };
}

async function gdbus(bus: Bus, ...args: string[]): Promise<string> {
  const { stdout } = await run("gdbus", ["call", "--session", ...args], {
    env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: bus.address },
  });
  return stdout;
}

const DBUS = ["--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus"];

// Waits until a service owns a well-known name on the bus (it is then ready for calls).
export async function waitForBusName(bus: Bus, name: string, timeoutMs = 60_000): Promise<void> {
  for (const started = Date.now(); Date.now() - started < timeoutMs;) {
    const out = await gdbus(bus, ...DBUS, "--method", "org.freedesktop.DBus.NameHasOwner", name);
    if (out.includes("true")) return;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`nothing took the name ${name} on the bus`);
}
/**
 * Locks the Secret Service's login keyring through the service's own Lock call, as a screen
 * lock or a keyring applet does; it needs no prompt.
 */
export async function lockLoginKeyring(bus: Bus): Promise<void> {
  const login = "/org/freedesktop/secrets/collection/login";
  const out = await gdbus(
    bus,
    "--dest",
    "org.freedesktop.secrets",
    "--object-path",
    "/org/freedesktop/secrets",
    "--method",
    "org.freedesktop.Secret.Service.Lock",
    `['${login}']`,
  );
  if (!out.includes(login)) throw new Error(`the login keyring was not locked: ${out}`);
}

const MENU_PATH = "/org/ayatana/NotificationItem/main_tray/Menu";

// The bus names of the process pid (a process can hold several connections).
async function busNamesOf(bus: Bus, pid: number): Promise<string[]> {
  const names = (await gdbus(bus, ...DBUS, "--method", "org.freedesktop.DBus.ListNames")).match(
    /:1\.\d+/g,
  );
  const mine: string[] = [];
  for (const name of names ?? []) {
    const out = await gdbus(
      bus,
      ...DBUS,
      "--method",
      "org.freedesktop.DBus.GetConnectionUnixProcessID",
      name,
    ).catch(() => "");
    if (out.match(/(\d+),\)/)?.[1] === String(pid)) mine.push(name);
  }
  return mine;
}

export interface TrayMenu {
  items: { id: number; label: string }[];
  click(label: string): Promise<void>;
}

// Waits for the application's tray menu on the bus and returns it.
export async function trayMenu(bus: Bus, pid: number, timeoutMs = 60_000): Promise<TrayMenu> {
  for (let t = 0; t < timeoutMs; t += 100) {
    let name = "";
    let items: { id: number; label: string }[] = [];
    for (const candidate of await busNamesOf(bus, pid)) {
      const layout = await gdbus(
        bus,
        "--timeout",
        "2",
        "--dest",
        candidate,
        "--object-path",
        MENU_PATH,
        "--method",
        "com.canonical.dbusmenu.GetLayout",
        "0",
        "int32 -1",
        "@as []",
      ).catch(() => "");
      items = [...layout.matchAll(/\((\d+), \{[^}]*'label': <'([^']*)'>/g)].map((m) => ({
        id: Number(m[1]),
        label: m[2] ?? "",
      }));
      if (items.length > 0) {
        name = candidate;
        break;
      }
    }
    if (name && items.length > 0) {
      return {
        items,
        click: async (label) => {
          const item = items.find((i) => i.label === label);
          if (!item) throw new Error(`no tray item ${label}`);
          await gdbus(
            bus,
            "--dest",
            name,
            "--object-path",
            MENU_PATH,
            "--method",
            "com.canonical.dbusmenu.Event",
            String(item.id),
            "clicked",
            "<int32 0>",
            "uint32 0",
          );
        },
      };
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error("the tray menu did not appear on the bus");
}

export interface Launched {
  child: ChildProcess;
  stderr(): string;
  exited: Promise<{ code: number | null; signal: NodeJS.Signals | null }>;
}

// Starts the application directly (not through WebDriver), so its exit code can be seen.
// Variables named in `unset` are removed from the inherited environment. `expectAbort` runs it
// without a core file, for a start that is meant to abort (the suite keeps the cores of crashes).
export function launch(
  env: Record<string, string>,
  unset: string[] = [],
  { expectAbort = false } = {},
): Launched {
  let err = "";
  const inherited = { ...process.env };
  for (const name of unset) delete inherited[name];
  const binary = join(BUILD_DIR, "pelundra");
  // prlimit runs the program in its own place, so the child's pid is the application's.
  const [command, args] = expectAbort
    ? ["prlimit", ["--core=0", "--", binary]]
    : [binary, [] as string[]];
  const child = spawn(command, args, {
    // As in the harness: helper processes outlive the app and would keep writing Mesa's shader
    // cache into the test's home while it is being removed.
    env: { ...inherited, MESA_SHADER_CACHE_DISABLE: "true", ...env },
    stdio: ["ignore", "ignore", "pipe"],
  });
  child.stderr?.on("data", (d) => (err += d));
  const exited = new Promise<{ code: number | null; signal: NodeJS.Signals | null }>((resolve) =>
    child.on("exit", (code, signal) => resolve({ code, signal })),
  );
  return { child, stderr: () => err, exited };
}

export async function closeWindows(pid: number): Promise<number> {
  const { stdout } = await run(join(BUILD_DIR, "tests/support/x11/close-window"), [String(pid)]);
  return Number(stdout.trim());
}

export async function pressKeys(keys: string): Promise<void> {
  await run("xdotool", ["key", keys]);
}

// Drags files from a file manager's window (an XDND drag source beside the application) with
// the real pointer and drops them at x, y on the screen. `whileOver` runs while the drag is over
// the drop point, before the button is let go. Resolves to whether the target took the drop, as
// the source hears it.
export async function dragFileTo(
  file: string | string[],
  x: number,
  y: number,
  whileOver?: () => Promise<void>,
): Promise<boolean> {
  const files = typeof file === "string" ? [file] : file;
  const source = spawn(
    join(BUILD_DIR, "tests/support/x11/drag-source"),
    ["1600", "100", ...files],
    {
      stdio: ["ignore", "pipe", "inherit"],
    },
  );
  let out = "";
  const seen = (word: string) =>
    new Promise<void>((resolve, reject) => {
      const check = () => out.includes(word) && resolve();
      source.stdout?.on("data", (d) => {
        out += d;
        check();
      });
      source.on("exit", () => reject(new Error(`drag-source ended: ${out}`)));
      check();
    });
  try {
    await seen("ready");
    // Press on the source, move past the drag threshold and across to the target, release.
    await run("xdotool", [
      ...["mousemove", "1660", "160", "mousedown", "1"],
      ...["mousemove", "1640", "160", "sleep", "0.2"],
      ...["mousemove", "1200", String(y), "sleep", "0.2"],
      ...["mousemove", String(x + 20), String(y), "sleep", "0.2"],
      ...["mousemove", String(x), String(y), "sleep", "0.5"],
    ]);
    try {
      await whileOver?.();
    } finally {
      await run("xdotool", ["mouseup", "1"]);
    }
    await seen("dropped");
    return !out.includes("refused");
  } finally {
    source.kill("SIGTERM");
  }
}

// The screen rectangle of the process's visible window.
export async function windowGeometry(
  pid: number,
): Promise<{ x: number; y: number; width: number; height: number }> {
  const ids = await run("xdotool", ["search", "--onlyvisible", "--pid", String(pid)]);
  return geometryOf(ids.stdout.trim().split("\n")[0] ?? "");
}

// The screen rectangle of an X window.
export async function geometryOf(
  id: string,
): Promise<{ x: number; y: number; width: number; height: number }> {
  const { stdout } = await run("xdotool", ["getwindowgeometry", "--shell", id]);
  const value = (k: string) => Number(new RegExp(`^${k}=(-?\\d+)`, "m").exec(stdout)?.[1] ?? 0);
  return { x: value("X"), y: value("Y"), width: value("WIDTH"), height: value("HEIGHT") };
}

// True once the process shows at least one window.
export async function hasVisibleWindow(pid: number): Promise<boolean> {
  const out = await run("xdotool", ["search", "--onlyvisible", "--pid", String(pid)]).catch(() => ({
    stdout: "",
  }));
  return out.stdout.trim().length > 0;
}

// Waits until a file can be read and returns its text.
export async function waitForFile(path: string, timeoutMs = 60_000): Promise<string> {
  for (let t = 0; t < timeoutMs; t += 100) {
    try {
      return readFileSync(path, "utf8");
    } catch {
      await new Promise((r) => setTimeout(r, 100));
    }
  }
  throw new Error(`${path} did not appear`);
}
