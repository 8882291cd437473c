// A private D-Bus session for one test file, and the tray menu as a desktop shell sees it.
import { execFile, spawn, type ChildProcess } from "node:child_process";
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

async function gdbus(bus: Bus, ...args: string[]): Promise<string> {
  const { stdout } = await run("gdbus", ["call", "--session", ...args], {
    env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: bus.address },
  });
  return stdout;
}

const DBUS = ["--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus"];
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
export async function trayMenu(bus: Bus, pid: number, timeoutMs = 10_000): Promise<TrayMenu> {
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
export function launch(env: Record<string, string>): Launched {
  let err = "";
  const child = spawn(join(BUILD_DIR, "pelundra"), [], {
    // As in the harness: helper processes outlive the app and would keep writing Mesa's shader
    // cache into the test's home while it is being removed.
    env: { ...process.env, MESA_SHADER_CACHE_DISABLE: "true", ...env },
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

// True once the process shows at least one window.
export async function hasVisibleWindow(pid: number): Promise<boolean> {
  const out = await run("xdotool", ["search", "--onlyvisible", "--pid", String(pid)]).catch(() => ({
    stdout: "",
  }));
  return out.stdout.trim().length > 0;
}
