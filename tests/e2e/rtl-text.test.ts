// Right-to-left text where the windows show what people and the engine wrote: it reads from the
// right, so its closing punctuation sits at its left end, not at the right.
import { spawn, type ChildProcess } from "node:child_process";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { BUILD_DIR, pressKeys } from "./desktop-session";
import { startApp, type AppHandle } from "./harness";
import { standInEngine } from "./stand-in";

const HEBREW = "שלום, עולם!";

// The element's direction as laid out, and whether its last character ("!") sits left of its
// first, as it does in right-to-left text.
const LAYOUT = `const el = document.querySelector(arguments[0]);
  const text = el.firstChild;
  const box = (i) => {
    const r = document.createRange();
    r.setStart(text, i);
    r.setEnd(text, i + 1);
    return r.getBoundingClientRect();
  };
  const n = text.textContent.length;
  return { direction: getComputedStyle(el).direction, endsLeft: box(n - 1).right <= box(0).left };`;

async function copyToClipboard(text: string): Promise<ChildProcess> {
  const owner = spawn(join(BUILD_DIR, "tests/support/x11/clipboard-owner"), ["text", text], {
    stdio: ["ignore", "pipe", "inherit"],
  });
  await new Promise<void>((resolve, reject) => {
    owner.stdout?.once("data", () => resolve());
    owner.once("exit", () => reject(new Error("clipboard-owner ended")));
  });
  return owner;
}

/** Makes the window showing `page` WebDriver's current one; waits for it to exist. */
async function switchToPage(app: AppHandle, page: string): Promise<void> {
  for (let t = 0; t < 20_000; t += 100) {
    for (const handle of await app.windows()) {
      await app.switchTo(handle);
      if ((await app.url()).endsWith(`/${page}`)) return;
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`no window shows ${page}`);
}

describe("right-to-left text in the lists and the quick panel", () => {
  const engine = standInEngine();
  let app: AppHandle;
  let clipboard: ChildProcess | undefined;

  beforeAll(async () => {
    app = await startApp({ env: engine.env });
    await app.waitFor(`return document.getElementById("main-ui").classList.contains("visible")`);
  });
  afterAll(async () => {
    clipboard?.kill("SIGTERM");
    await app?.dispose();
    engine.remove();
  });

  const rtl = { direction: "rtl", endsLeft: true };

  it("reads from the right in History", async () => {
    await app.type("#input", HEBREW);
    await app.click("#translate");
    await app.waitFor(
      `return !document.getElementById("result").classList.contains("placeholder")
      && !document.getElementById("translate").disabled`,
      30_000,
    );
    await app.click("#tab-history");
    await app.waitFor(`return document.querySelector("#hist-list .hist-src")`, 20_000);
    expect(await app.execute(LAYOUT, "#hist-list .hist-src")).toEqual(rtl);
  });

  it("reads from the right in the glossary list", async () => {
    await app.click("#tab-glossary");
    await app.type("#gls-term", HEBREW);
    await app.type("#gls-translation", "Hello, world!");
    await app.click("#gls-add");
    await app.waitFor(`return document.querySelector("#gls-list .gls-row__term")`);
    expect(await app.execute(LAYOUT, "#gls-list .gls-row__term")).toEqual(rtl);
    await app.screenshot("rtl-glossary");
  });

  it("reads from the right in the quick panel", async () => {
    clipboard = await copyToClipboard(HEBREW);
    await pressKeys("ctrl+shift+t");
    await switchToPage(app, "quick.html");
    await app.waitFor(`return document.getElementById("quick-src")?.textContent`, 20_000);
    expect(await app.execute(LAYOUT, "#quick-src")).toEqual(rtl);
  });
});
