// Right-to-left text where the windows show what people and the engine wrote: it reads from the
// right, so its closing punctuation sits at its left end, not at the right.
import { type ChildProcess } from "node:child_process";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { pressKeys } from "./desktop-session";
import { startApp, type AppHandle } from "./harness";
import { copyToClipboard, switchToPage } from "./quick-panel";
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
    clipboard = await copyToClipboard({ text: HEBREW });
    await pressKeys("ctrl+shift+t");
    await switchToPage(app, "quick.html");
    await app.waitFor(`return document.getElementById("quick-src")?.textContent`, 20_000);
    expect(await app.execute(LAYOUT, "#quick-src")).toEqual(rtl);
  });
});
