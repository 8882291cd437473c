// Files in and out of the running application: a file dropped on an element, and the files
// that Save buttons leave through the web view's downloads.
import { existsSync, readFileSync, readdirSync } from "node:fs";
import { basename, join } from "node:path";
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
