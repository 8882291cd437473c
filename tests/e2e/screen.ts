// What is on the X screen besides the application: RandR monitors that split it into displays,
// and other programs' windows.
import { execFile, spawn, type ChildProcess } from "node:child_process";
import { join } from "node:path";
import { promisify } from "node:util";
import { BUILD_DIR } from "./desktop-session";

const run = promisify(execFile);

export interface Helper {
  stop(): Promise<void>;
}

// Starts a helper program of tests/support/x11 and waits until it prints "ready".
async function startHelper(name: string, args: string[]): Promise<Helper> {
  const child: ChildProcess = spawn(join(BUILD_DIR, "tests/support/x11", name), args, {
    stdio: ["ignore", "pipe", "inherit"],
  });
  const exited = new Promise<void>((resolve) => child.on("exit", () => resolve()));
  let out = "";
  await new Promise<void>((resolve, reject) => {
    child.stdout?.on("data", (d) => {
      out += d;
      if (out.includes("ready\n")) resolve();
    });
    child.on("exit", () => reject(new Error(`${name} ended: ${out}`)));
  });
  return {
    stop: async () => {
      child.kill("SIGTERM");
      await exited;
    },
  };
}

/**
 * Splits the screen into monitors ("<w>x<h>+<x>+<y>", a trailing "*" for the primary) until
 * stopped; stopping gives the screen back its one monitor.
 */
export function splitScreen(...monitors: string[]): Promise<Helper> {
  return startHelper("monitors", monitors);
}

/** Another program's undecorated window showing a picture at x, y. */
export function showPicture(x: number, y: number, file: string): Promise<Helper> {
  return startHelper("show-picture", [String(x), String(y), file]);
}

/** The ids of the mapped windows whose title is exactly `title`. */
export async function windowsTitled(title: string): Promise<string[]> {
  const found = await run("xdotool", ["search", "--onlyvisible", "--name", `^${title}$`]).catch(
    () => ({ stdout: "" }),
  );
  return found.stdout.split("\n").filter(Boolean);
}

/** Moves the real pointer to x, y on the screen. */
export async function movePointer(x: number, y: number): Promise<void> {
  await run("xdotool", ["mousemove", String(x), String(y)]);
}

/** Presses the real pointer at x0, y0 and moves it to x1, y1, as a person starts a drag. */
export async function pressAndMove(x0: number, y0: number, x1: number, y1: number): Promise<void> {
  const mid = (a: number, b: number) => String(Math.round((a + b) / 2));
  await run("xdotool", [
    ...["mousemove", String(x0), String(y0), "mousedown", "1"],
    ...["mousemove", mid(x0, x1), mid(y0, y1), "sleep", "0.1"],
    ...["mousemove", String(x1), String(y1), "sleep", "0.1"],
  ]);
}

export async function releasePointer(): Promise<void> {
  await run("xdotool", ["mouseup", "1"]);
}
