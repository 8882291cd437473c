// The quick panel as a person reaches it: something copied by another program, and the panel's
// own window made WebDriver's current one.
import { spawn, type ChildProcess } from "node:child_process";
import { join } from "node:path";
import { BUILD_DIR } from "./desktop-session";
import type { AppHandle } from "./harness";

/** Another program puts this on the clipboard (a text exactly as given, or a picture). */
export async function copyToClipboard(what: { text: string } | "picture"): Promise<ChildProcess> {
  const args = what === "picture" ? ["picture"] : ["text", what.text];
  const owner = spawn(join(BUILD_DIR, "tests/support/x11/clipboard-owner"), args, {
    stdio: ["ignore", "pipe", "inherit"],
  });
  await new Promise<void>((resolve, reject) => {
    owner.stdout?.once("data", () => resolve());
    owner.once("exit", () => reject(new Error("clipboard-owner ended")));
  });
  return owner;
}

/** Makes the window showing `page` WebDriver's current one; waits for it to exist. */
export async function switchToPage(app: AppHandle, page: string): Promise<void> {
  for (let t = 0; t < 30_000; t += 100) {
    for (const handle of await app.windows()) {
      await app.switchTo(handle);
      if ((await app.url()).endsWith(`/${page}`)) return;
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`no window shows ${page}`);
}
