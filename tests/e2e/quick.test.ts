import { execFile, type ChildProcess } from "node:child_process";
import { promisify } from "node:util";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { pressKeys } from "./desktop-session";
import { Keys, startApp, type AppHandle } from "./harness";
import { bundleModule, runWithModule } from "./page-module";
import { stallNextWebProcess, webProcesses } from "./processes";
import { copyToClipboard, switchToPage } from "./quick-panel";
import { standInEngine } from "./stand-in";

const run = promisify(execFile);

/** A layer command's answer, asked by the current window's page about its own window. */
const ask = <T>(app: AppHandle, command: string) =>
  app.executeAsync<T>(
    `const done = arguments[arguments.length - 1];
     window.__pelundra.invoke(arguments[0]).then(done, (e) => done(String(e)));`,
    command,
  );

async function until(check: () => Promise<boolean>, timeoutMs = 30_000): Promise<boolean> {
  for (let t = 0; t < timeoutMs; t += 100) {
    if (await check()) return true;
    await new Promise((r) => setTimeout(r, 100));
  }
  return false;
}

const panelVisible = async (app: AppHandle) => (await ask(app, "window.isVisible")) === true;
/** A script giving the panel's output once a run has finished with a text that holds `part`. */
const output = (part = "") => `const out = document.getElementById("quick-out");
  if (!out || out.classList.contains("is-working")) return "";
  const t = out.textContent;
  return t !== "Press Ctrl+Shift+T with text copied." && t.includes(${JSON.stringify(part)}) ? t : "";`;

describe("the quick panel", () => {
  const engine = standInEngine();
  let app: AppHandle;
  let clipboard: ChildProcess | undefined;
  const copy = async (what: { text: string } | "picture") => {
    clipboard?.kill("SIGTERM");
    clipboard = await copyToClipboard(what);
  };

  beforeAll(async () => {
    app = await startApp({ env: engine.env });
    await app.waitFor(`return document.getElementById("main-ui").classList.contains("visible")`);
  });
  afterAll(async () => {
    clipboard?.kill("SIGTERM");
    await app?.dispose();
    engine.remove();
  });

  it("comes up on the first Control+Shift+T with the clipboard text translated", async () => {
    await copy({ text: "  hello\n" });
    await pressKeys("ctrl+shift+t");
    await switchToPage(app, "quick.html");
    expect(await app.waitFor<string>(output(), 20_000)).toBe("[spa_Latn] hello");
    expect(await app.execute(`return document.getElementById("quick-src").textContent`)).toBe(
      "hello",
    );
    expect(await app.execute(`return document.getElementById("quick-copy").disabled`)).toBe(false);
    const rect = await app.windowRect();
    expect([rect.width, rect.height]).toEqual([460, 300]);
    expect(await ask(app, "window.isDecorated")).toBe(false);
    await app.screenshot("quick-panel");
  });

  it("hides on Escape and comes back as it was when the clipboard holds a picture", async () => {
    await app.press(Keys.Escape);
    expect(await until(async () => !(await panelVisible(app)))).toBe(true);
    await copy("picture");
    await pressKeys("ctrl+shift+t");
    expect(await until(() => panelVisible(app))).toBe(true);
    expect(await app.execute(output())).toBe("[spa_Latn] hello");
  });

  it("copies the translation to the clipboard", async () => {
    await app.click("#quick-copy");
    expect(await app.waitFor(`return document.getElementById("quick-status").textContent`)).toBe(
      "Copied.",
    );
    await switchToPage(app, "index.html");
    const copied = await app.executeAsync(
      `const done = arguments[arguments.length - 1];
       window.__pelundra.invoke("read_clipboard_text").then(done, (e) => done(String(e)));`,
    );
    expect(copied).toBe("[spa_Latn] hello");
    await switchToPage(app, "quick.html");
  });

  it("translates again into the language picked", async () => {
    await app.click('#quick-to option[value="deu_Latn"]');
    expect(await app.waitFor(output("[deu_Latn]"))).toBe("[deu_Latn] hello");
  });

  it("moves when its bar is dragged", async () => {
    const start = await app.windowRect();
    // The empty stretch of the bar between the picker and the buttons is a title bar's worth.
    const bar = await app.executeAsync<{ x: number; y: number }>(
      `const done = arguments[arguments.length - 1];
       const bar = document.querySelector(".quick-bar").getBoundingClientRect();
       const open = document.getElementById("quick-expand").getBoundingClientRect();
       const picker = document.getElementById("quick-to").getBoundingClientRect();
       done({ x: Math.round((picker.right + open.left) / 2), y: Math.round(bar.top + bar.height / 2) });`,
    );
    const x = start.x + bar.x;
    const y = start.y + bar.y;
    const rect = () => app.windowRect();
    // The page asks for the move when it sees the press, which a busy machine can deliver late:
    // the button stays down, as a hand keeps it, until the window follows the pointer.
    await run("xdotool", ["mousemove", String(x), String(y), "mousedown", "1"]);
    let nudge = 0;
    const following = await until(async () => {
      nudge = 1 - nudge;
      await run("xdotool", ["mousemove", String(x + 40 + nudge), String(y + 30)]);
      return (await rect()).x !== start.x;
    });
    await run("xdotool", ["mousemove", String(x + 120), String(y + 80)]);
    let moved = start;
    await until(async () => {
      moved = await rect();
      return moved.x === start.x + 120 && moved.y === start.y + 80;
    });
    await run("xdotool", ["mouseup", "1"]);
    expect(following).toBe(true);
    expect([moved.x - start.x, moved.y - start.y]).toEqual([120, 80]);
  });

  it("hands its text to the main window's Translate tab on Open, into the panel's language", async () => {
    // The panel shows German; the main window starts on its own target (Persian).
    const panelShows = await app.execute<string>(output());
    await switchToPage(app, "index.html");
    expect(await app.execute(`return document.getElementById("to").value`)).toBe("fas_Arab");
    await switchToPage(app, "quick.html");
    await app.click("#quick-expand");
    expect(await until(async () => !(await panelVisible(app)))).toBe(true);
    await switchToPage(app, "index.html");
    const shown = await app.waitFor<{ input: string; from: string; to: string; result: string }>(
      `const result = document.getElementById("result");
       return !document.getElementById("translate").disabled &&
         !result.classList.contains("placeholder") && {
           input: document.getElementById("input").value,
           from: document.getElementById("from").value,
           to: document.getElementById("to").value,
           result: result.textContent };`,
      30_000,
    );
    expect(shown).toEqual({ input: "hello", from: "auto", to: "deu_Latn", result: panelShows });
    expect(panelShows).toBe("[deu_Latn] hello");
  });

  it("opens the main window on the Translate tab, with the run, when it shows another tab", async () => {
    await app.click("#tab-glossary");
    await app.find("#view-glossary");
    await copy({ text: "see you tomorrow" });
    await pressKeys("ctrl+shift+t");
    await switchToPage(app, "quick.html");
    await app.waitFor(output("tomorrow"));
    // A click of the pointer on the button, where the panel shows it on the screen.
    const panel = await app.windowRect();
    const open = await app.execute<{ x: number; y: number }>(
      `const b = document.getElementById("quick-expand").getBoundingClientRect();
       return { x: Math.round(b.left + b.width / 2), y: Math.round(b.top + b.height / 2) };`,
    );
    await run("xdotool", [
      "mousemove",
      String(panel.x + open.x),
      String(panel.y + open.y),
      "click",
      "1",
    ]);
    expect(await until(async () => !(await panelVisible(app)))).toBe(true);
    await switchToPage(app, "index.html");
    expect(await panelVisible(app)).toBe(true);
    const shown = await app.waitFor<{ translate: boolean; glossary: boolean; result: string }>(
      `const result = document.getElementById("result").textContent;
       return !document.getElementById("translate").disabled && result.includes("tomorrow") && {
         translate: !document.getElementById("view-translate").hidden,
         glossary: !document.getElementById("view-glossary").hidden,
         result };`,
      30_000,
    );
    expect(shown).toEqual({
      translate: true,
      glossary: false,
      result: "[deu_Latn] see you tomorrow",
    });
    expect(await app.execute(`return document.getElementById("input").value`)).toBe(
      "see you tomorrow",
    );
    await app.screenshot("quick-panel-opened-in-main");
  });

  it("uses a glossary entry added in the main window", async () => {
    const glossary = await bundleModule("web/stores/glossary.ts", "PelGlossary");
    expect(
      await runWithModule(
        app,
        glossary,
        "PelGlossary",
        `await m.putGlossaryEntry({ term: "Cloudmere", translation: "Wolkenmeer" }); return true;`,
      ),
    ).toEqual({ ok: true });
    await copy({ text: "Cloudmere is here." });
    await pressKeys("ctrl+shift+t");
    await switchToPage(app, "quick.html");
    expect(await app.waitFor(output("Wolkenmeer"))).toBe("[deu_Latn] Wolkenmeer is here.");
    await app.screenshot("quick-panel-glossary");
  });

  it("keeps the lines of a copied list", async () => {
    await copy({ text: "Shopping list:\n- milk\n- eggs" });
    await pressKeys("ctrl+shift+t");
    await switchToPage(app, "quick.html");
    expect(await app.waitFor(output("eggs"))).toBe(
      "[deu_Latn] Shopping list:\n[deu_Latn] - milk\n[deu_Latn] - eggs",
    );
    // As shown: each item on a line of its own.
    expect(await app.text("#quick-out")).toBe(
      "[deu_Latn] Shopping list:\n[deu_Latn] - milk\n[deu_Latn] - eggs",
    );
  });
});

describe("the first Control+Shift+T on a busy machine", () => {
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

  it("translates the text copied, however late the panel's page gets ready", async () => {
    clipboard = await copyToClipboard({ text: "good morning" });
    const known = webProcesses(app.pid);
    await pressKeys("ctrl+shift+t");
    // The panel's new page gets no turn for a while, as on a loaded machine: longer than the
    // application could reasonably give a page before sending its text anyway.
    const stalled = await stallNextWebProcess(app.pid, known);
    await new Promise((r) => setTimeout(r, 12_000));
    stalled.resume();
    await switchToPage(app, "quick.html");
    expect(await app.waitFor<string>(output(), 30_000)).toBe("[spa_Latn] good morning");
    expect(await app.execute(`return document.getElementById("quick-src").textContent`)).toBe(
      "good morning",
    );
  }, 90_000);
});
