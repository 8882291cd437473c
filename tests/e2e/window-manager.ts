// A window manager on the test display, and what the screen shows at one point, as a person
// would look at it.
import { execFile, spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";

const run = promisify(execFile);
const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

export interface WindowManager {
  stop(): Promise<void>;
}

// True while openbox has announced itself on the root window (EWMH): the check window the
// root names exists and carries its name. A check left by a window manager that ended names a
// window that is gone.
async function managed(): Promise<boolean> {
  const quiet = { stdout: "" };
  const root = await run("xprop", ["-root", "_NET_SUPPORTING_WM_CHECK"]).catch(() => quiet);
  const id = /window id # (0x[0-9a-f]+)/i.exec(root.stdout)?.[1];
  if (!id) return false;
  const check = await run("xprop", ["-id", id, "_NET_WM_NAME"]).catch(() => quiet);
  return check.stdout.includes('"Openbox"');
}

/** Starts openbox with its stock settings on the display and waits until it manages windows. */
export async function startOpenbox(): Promise<WindowManager> {
  // Its own home, so it reads the system's settings and leaves no files behind.
  const home = mkdtempSync(join(tmpdir(), "pelundra-openbox-"));
  const child = spawn("openbox", ["--sm-disable"], {
    env: {
      ...process.env,
      HOME: home,
      XDG_CONFIG_HOME: join(home, ".config"),
      XDG_CACHE_HOME: join(home, ".cache"),
    },
    stdio: "ignore",
  });
  const exited = new Promise<void>((resolve) => child.on("exit", () => resolve()));
  for (let t = 0; !(await managed()); t += 100) {
    if (t > 15_000 || child.exitCode !== null) throw new Error("openbox did not start");
    await sleep(100);
  }
  return {
    stop: async () => {
      child.kill("SIGTERM");
      await exited;
      rmSync(home, { recursive: true, force: true });
    },
  };
}

/** The frame the window manager put around an X window: left, right, top, bottom; or null. */
export async function frameExtents(id: string): Promise<number[] | null> {
  const { stdout } = await run("xprop", ["-id", id, "_NET_FRAME_EXTENTS"]).catch(() => ({
    stdout: "",
  }));
  const m = /_NET_FRAME_EXTENTS\(CARDINAL\) = (\d+), (\d+), (\d+), (\d+)/.exec(stdout);
  return m ? m.slice(1).map(Number) : null;
}

/**
 * Where an X window's top-left corner is on the screen. (xdotool counts the frame's offset of a
 * framed window twice; xwininfo reads the absolute place.)
 */
export async function placeOf(id: string): Promise<{ x: number; y: number }> {
  const { stdout } = await run("xwininfo", ["-id", id]);
  const value = (axis: string) =>
    Number(new RegExp(`Absolute upper-left ${axis}:\\s*(-?\\d+)`).exec(stdout)?.[1] ?? NaN);
  return { x: value("X"), y: value("Y") };
}

/**
 * Moves a framed window as a person does: the pointer takes its title bar (at `grabX` across
 * the window), moves by dx, dy and lets go.
 */
export async function dragTitleBar(
  window: { x: number; y: number },
  top: number,
  grabX: number,
  dx: number,
  dy: number,
): Promise<void> {
  const x = window.x + grabX;
  const y = window.y - Math.ceil(top / 2);
  await run("xdotool", ["mousemove", String(x), String(y), "mousedown", "1"]);
  for (let step = 1; step <= 10; step++) {
    await run("xdotool", [
      "mousemove",
      String(x + Math.round((dx * step) / 10)),
      String(y + Math.round((dy * step) / 10)),
    ]);
  }
  await run("xdotool", ["mouseup", "1"]);
}

/** The colour of the screen at x, y, read from the X server as [red, green, blue]. */
export async function screenPixel(x: number, y: number): Promise<[number, number, number]> {
  const { stdout } = await run("import", [
    ...["-window", "root", "-crop", `1x1+${x}+${y}`, "-depth", "8", "txt:-"],
  ]);
  const m = /^0,0:\s*\((\d+(?:\.\d+)?),(\d+(?:\.\d+)?),(\d+(?:\.\d+)?)/m.exec(stdout);
  if (!m) throw new Error(`import said: ${stdout}`);
  return [Number(m[1]), Number(m[2]), Number(m[3])];
}

/**
 * Gives an X window the keyboard as switching to its program does: through the window manager
 * when one runs (as a taskbar or Alt+Tab asks it), else by setting the input focus, which is
 * what a program that takes the focus itself leaves behind. Resolves once it has the focus.
 */
export async function focusWindow(id: string, managed: boolean): Promise<void> {
  await run("xdotool", [managed ? "windowactivate" : "windowfocus", "--sync", id]);
  for (let t = 0; ; t += 100) {
    // Without a focused window (the pointer's window has the keys) xdotool cannot name one.
    const { stdout } = await run("xdotool", ["getwindowfocus"]).catch(() => ({ stdout: "none" }));
    if (stdout.trim() === id) return;
    if (t > 10_000) throw new Error(`window ${id} did not get the focus (${stdout.trim()} has it)`);
    await sleep(100);
  }
}
