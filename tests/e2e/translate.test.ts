// The Translate and History tabs in the real application with the stand-in engine, driven as a
// person would: typing, clicking and pressing keys. The stand-in answers "[<target>] <text>" and
// takes a moment over each sentence, so a run can be watched and stopped.
import { mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { Keys, removeHome, startApp, type AppHandle } from "./harness";
import { standInEngine } from "./stand-in";

const SLOTS = `return [...document.querySelectorAll("#result .cm-slot")].map((s) => ({
  stage: s.dataset.stage, text: s.textContent.trim() }));`;

/** Where each line of an element's text, as the text breaks it, stands in the window. */
const LINE_TOPS = (
  selector: string,
) => `const node = document.querySelector(${JSON.stringify(selector)}).firstChild;
  const tops = []; let at = 0;
  for (const line of node.textContent.split("\\n")) {
    if (line !== "") {
      const range = document.createRange();
      // The line's last character: a range at a line's start may be measured at the end of the line before.
      range.setStart(node, at + line.length - 1); range.setEnd(node, at + line.length);
      tops.push(range.getBoundingClientRect().top);
    }
    at += line.length + 1;
  }
  return tops;`;

const mainShown = `return document.getElementById("main-ui").classList.contains("visible")`;
const idle = `return !document.getElementById("translate").disabled`;

describe("translating on the Translate tab, and the History tab", () => {
  const engine = standInEngine();
  const home = mkdtempSync(join(tmpdir(), "pelundra-e2e-"));
  let app: AppHandle;
  beforeAll(async () => {
    writeFileSync(engine.model, "translate-ms=1000\n");
    app = await startApp({ home, env: engine.env });
    await app.waitFor(mainShown);
  });
  afterAll(async () => {
    await app?.dispose();
    removeHome(home);
    engine.remove();
  });

  it("streams the sentences of two paragraphs, then shows the result and the chip", async () => {
    await app.click('#from option[value="eng_Latn"]');
    await app.click('#to option[value="deu_Latn"]');
    // Enter breaks lines in the text box; only Control+Enter translates.
    const { Enter } = Keys;
    await app.type(
      "#input",
      `The river runs north.${Enter}Fish swim in it.${Enter}${Enter}The hills stay green.`,
    );
    await app.click("#translate");

    // Mid-run: the first sentence is done while the others still wait.
    const mid = await app.waitFor<{ stage: string; text: string }[]>(
      `const s = (() => { ${SLOTS} })();
       return s.length === 3 && s[0].stage === "done" && s[2].stage !== "done" && s;`,
      20_000,
    );
    expect(mid[0]!.text).toBe("[deu_Latn] The river runs north.");
    expect(await app.execute(`return document.getElementById("stop").hidden`)).toBe(false);
    expect(await app.text("#translate")).toBe("Translating…");

    await app.waitFor(idle, 30_000);
    expect(await app.execute(SLOTS)).toEqual([
      { stage: "done", text: "[deu_Latn] The river runs north." },
      { stage: "done", text: "[deu_Latn] Fish swim in it." },
      { stage: "done", text: "[deu_Latn] The hills stay green." },
    ]);
    // The line break typed inside the first paragraph stays where it was.
    expect(await app.text("#result")).toBe(
      "[deu_Latn] The river runs north.\n[deu_Latn] Fish swim in it.\n\n[deu_Latn] The hills stay green.",
    );
    expect(await app.text("#chip-text")).toMatch(/^on-device · \d+\.\ds · best$/);
    expect(await app.text("#run-status")).toMatch(/^Done · 3 sentences/);
    expect(await app.execute(`return document.getElementById("stop").hidden`)).toBe(true);
    await app.screenshot("translate-after-run");
  });

  it("keeps what was done when stopped mid-run, and files no history for it", async () => {
    await app.click("#input");
    await app.press(Keys.Control, "a");
    await app.type(
      "#input",
      "Snow fell early. Roads closed at noon. Schools sent pupils home. Shops shut their doors. Buses stopped running.",
    );
    await app.press(Keys.Control, Keys.Enter);
    await app.waitFor(
      `const s = (() => { ${SLOTS} })(); return s.length === 5 && s[0].stage === "done";`,
      20_000,
    );
    await app.click("#stop");
    await app.waitFor(idle, 30_000);
    const slots = await app.execute<{ stage: string; text: string }[]>(SLOTS);
    expect(slots[0]).toEqual({ stage: "done", text: "[deu_Latn] Snow fell early." });
    expect(slots.filter((s) => s.stage === "done").length).toBeLessThan(5);
    expect(await app.text("#run-status")).toMatch(/^Stopped · \d of 5 sentences kept$/);
    expect(await app.execute(`return document.getElementById("error").textContent`)).toBe("");
    await app.screenshot("translate-stopped");
  });

  it("lists the finished run in History and restores it into the Translate tab", async () => {
    await app.click("#tab-history");
    const rows = await app.waitFor<{ meta: string; src: string; dst: string }[]>(
      `const r = [...document.querySelectorAll("#hist-list .hist-row")].map((li) => ({
         meta: li.querySelector(".hist-meta").textContent, src: li.querySelector(".hist-src").textContent,
         dst: li.querySelector(".hist-dst").textContent }));
       return r.length > 0 && r;`,
    );
    expect(rows).toHaveLength(1);
    expect(rows[0]!.meta).toMatch(/^English → German · \d\d:\d\d/);
    expect(rows[0]!.src).toBe("The river runs north.\nFish swim in it.\n\nThe hills stay green.");
    expect(rows[0]!.dst).toBe(
      "[deu_Latn] The river runs north.\n[deu_Latn] Fish swim in it.\n\n[deu_Latn] The hills stay green.",
    );
    // As shown: every line of the text and of its translation starts a line of its own.
    for (const part of ["hist-src", "hist-dst"]) {
      const tops = await app.execute<number[]>(LINE_TOPS(`#hist-list .hist-row .${part}`));
      expect(tops, part).toHaveLength(3);
      expect(tops[1]!, part).toBeGreaterThan(tops[0]!);
      expect(tops[2]!, part).toBeGreaterThan(tops[1]!);
    }
    await app.screenshot("history");

    await app.click("#hist-search");
    await app.type("#hist-search", "HILLS");
    expect(await app.execute(`return document.querySelectorAll("#hist-list li").length`)).toBe(1);
    await app.type("#hist-search", " nowhere");
    expect(await app.execute(`return document.querySelectorAll("#hist-list li").length`)).toBe(0);
    expect(await app.execute(`return document.getElementById("hist-empty").hidden`)).toBe(true);
    await app.press(Keys.Control, "a");
    await app.press(Keys.Backspace);

    await app.click("#hist-list .hist-main");
    expect(await app.execute(`return document.getElementById("view-translate").hidden`)).toBe(
      false,
    );
    expect(await app.execute(`return document.getElementById("input").value`)).toBe(rows[0]!.src);
    expect(await app.text("#result")).toBe(rows[0]!.dst);
  });

  it("pins an entry and still lists it after a restart", async () => {
    await app.click("#tab-history");
    await app.click("#hist-list .hist-ops button");
    await app.waitFor(
      `return document.querySelector("#hist-list .hist-row").dataset.pinned === "true"`,
    );
    await app.quit();

    app = await startApp({ home, env: engine.env });
    await app.waitFor(mainShown);
    await app.click("#tab-history");
    const row = await app.waitFor<{ src: string; pinned: string; op: string }>(
      `const li = document.querySelector("#hist-list .hist-row");
       return li && { src: li.querySelector(".hist-src").textContent, pinned: li.dataset.pinned,
                      op: li.querySelector(".hist-ops button").textContent };`,
    );
    expect(row).toEqual({
      src: "The river runs north.\nFish swim in it.\n\nThe hills stay green.",
      pinned: "true",
      op: "Unpin",
    });
  });

  it("offers the speak button for an English translation only, as the web view has English voices", async () => {
    await app.click("#tab-translate");
    await app.click('#from option[value="deu_Latn"]');
    await app.click('#to option[value="eng_Latn"]');
    await app.click("#input");
    await app.press(Keys.Control, "a");
    await app.type("#input", "Guten Morgen.");
    await app.click("#translate");
    await app.waitFor(idle, 30_000);
    await app.waitFor(`return document.getElementById("speak").classList.contains("visible")`);

    await app.click('#from option[value="eng_Latn"]');
    await app.click('#to option[value="spa_Latn"]');
    await app.click("#input");
    await app.press(Keys.Control, "a");
    await app.type("#input", "Good morning.");
    await app.click("#translate");
    await app.waitFor(idle, 30_000);
    // Give the voice check time to answer before looking.
    await new Promise((r) => setTimeout(r, 500));
    expect(
      await app.execute(`return document.getElementById("speak").classList.contains("visible")`),
    ).toBe(false);
  });

  it("keeps the comma, colon or semicolon that a short text ends with", async () => {
    await app.click('#from option[value="eng_Latn"]');
    await app.click('#to option[value="spa_Latn"]');
    for (const text of ["Dear friends,", "Ingredients:", "Step one;"]) {
      await app.click("#input");
      await app.press(Keys.Control, "a");
      await app.type("#input", text);
      await app.press(Keys.Control, Keys.Enter);
      await app.waitFor(
        `return !document.getElementById("translate").disabled &&
           document.getElementById("result").textContent.includes(arguments[0])`,
        30_000,
        text.slice(0, -1),
      );
      expect(await app.text("#result")).toBe(`[spa_Latn] ${text}`);
    }
  });

  it("keeps a list's items on their lines, with their indentation", async () => {
    await app.click('#from option[value="eng_Latn"]');
    await app.click('#to option[value="deu_Latn"]');
    await app.click("#input");
    await app.press(Keys.Control, "a");
    const { Enter } = Keys;
    await app.type("#input", `Shopping list:${Enter}  - milk${Enter}  - eggs`);
    await app.press(Keys.Control, Keys.Enter);
    await app.waitFor(
      `return !document.getElementById("translate").disabled &&
         document.getElementById("result").textContent.includes("eggs")`,
      30_000,
    );
    expect(await app.text("#result")).toBe(
      "[deu_Latn] Shopping list:\n  [deu_Latn] - milk\n  [deu_Latn] - eggs",
    );
  });

  // Last in this suite: the engine stays busy with the request that was stopped.
  it("stops at once while the engine is drafting a sentence it does not answer", async () => {
    await app.click("#input");
    await app.press(Keys.Control, "a");
    const { Enter } = Keys;
    // The stand-in answers the paragraph "@@d:late=…" only after ten minutes.
    await app.type(
      "#input",
      `The river runs north.${Enter}${Enter}@@d:late=600000${Enter}${Enter}The hills stay green.`,
    );
    await app.press(Keys.Control, Keys.Enter);
    await app.waitFor(
      `const s = (() => { ${SLOTS} })();
       return s.length === 3 && s[0].stage === "done" && s[1].stage === "drafting";`,
      20_000,
    );
    await app.click("#stop");
    // Bounded well past the engine's own two-minute limit, so that a Stop that waits for the
    // engine shows as what it then says, not as a time-out here.
    await app.waitFor(idle, 150_000);
    expect(await app.text("#run-status")).toBe("Stopped · 1 of 3 sentences kept");
    expect(await app.execute(`return document.getElementById("error").textContent`)).toBe("");
    expect((await app.execute<{ text: string }[]>(SLOTS))[0]!.text).toBe(
      "[deu_Latn] The river runs north.",
    );
  });
});
