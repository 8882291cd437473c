// Files in and out of the running application: a file dropped on an element, and the files
// that Save buttons leave through the web view's downloads.
import { existsSync, readFileSync, readdirSync } from "node:fs";
import { basename, join } from "node:path";
import { execFile } from "node:child_process";
import { promisify } from "node:util";
import { dragFileTo, windowGeometry } from "./desktop-session";
import type { AppHandle } from "./harness";

/**
 * Drops the file at `path` on the element `selector` names: the drag enters, moves over and is
 * let go there, carrying the file's bytes under its name (or `name`). The events are made in the
 * page, so a drop lands on exactly that element; a real drag from another application is
 * `dragFileTo` (desktop-session.ts).
 */
export async function dropFile(
  app: AppHandle,
  selector: string,
  path: string,
  name = basename(path),
): Promise<void> {
  await app.find(selector);
  const base64 = readFileSync(path).toString("base64");
  await app.execute(
    `const [selector, base64, name] = arguments;
     const target = document.querySelector(selector);
     const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
     const data = new DataTransfer();
     data.items.add(new File([bytes], name));
     for (const type of ["dragenter", "dragover", "drop"]) {
       target.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: data }));
     }`,
    selector,
    base64,
    name,
  );
}

/**
 * Waits for a download named `name` in `folder` (the app's PELUNDRA_DOWNLOAD_DIR, where the app
 * saves without asking when it runs under automation) and returns its bytes. A download shows
 * under its name only once it is whole.
 */
export async function waitForDownload(
  folder: string,
  name: string,
  timeoutMs = 10_000,
): Promise<Buffer> {
  const path = join(folder, name);
  for (let t = 0; t <= timeoutMs; t += 100) {
    if (existsSync(path)) return readFileSync(path);
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`no download named ${name} (found ${JSON.stringify(readdirSync(folder))})`);
}

/** The middle of the element `selector` names, on the screen. */
export async function onScreen(
  app: AppHandle,
  selector: string,
): Promise<{ x: number; y: number }> {
  await app.find(selector);
  const win = await windowGeometry(app.pid);
  const at = await app.execute<{ x: number; y: number }>(
    `const r = document.querySelector(arguments[0]).getBoundingClientRect();
     return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`,
    selector,
  );
  return { x: win.x + at.x, y: win.y + at.y };
}

/** Clicks the element with the real pointer, through the X server. */
export async function clickOnScreen(app: AppHandle, selector: string): Promise<void> {
  const { x, y } = await onScreen(app, selector);
  await promisify(execFile)("xdotool", ["mousemove", String(x), String(y), "click", "1"]);
}

/**
 * Drags the file from a file manager's window onto the middle of the element, with the real
 * pointer; resolves to whether the window took the drop.
 */
export async function dragOnto(app: AppHandle, selector: string, path: string): Promise<boolean> {
  const { x, y } = await onScreen(app, selector);
  return dragFileTo(path, x, y);
}
