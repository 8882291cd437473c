import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { Keys, startApp, type AppHandle } from "./harness";
import { bundleModule } from "./page-module";

const SOURCES = [
  "The ledger is full.",
  "Close the ledger before you leave the office tonight.",
  "Thanks.",
];

describe("the run display in the application's web view", () => {
  let app: AppHandle;

  // Runs `body` in the page with the mounted display as `run`.
  const inPage = <T>(body: string, ...args: unknown[]) =>
    app.execute<T>(`const run = window.__run; ${body}`, ...args);
  const slotText = (i: number) =>
    inPage<string>(
      `return document.querySelector('#result .cm-slot[data-index="${i}"]').textContent`,
    );

  beforeAll(async () => {
    const code = await bundleModule("tests/e2e/run-display-page.ts", "PelRunDisplay");
    app = await startApp();
    const loaded = await app.executeAsync<string>(
      `const done = arguments[arguments.length - 1];
       const script = document.createElement("script");
       script.src = URL.createObjectURL(new Blob([arguments[0]], { type: "text/javascript" }));
       script.onerror = () => done("the module did not load");
       script.onload = () => {
         window.__run = window.PelRunDisplay.mount(document.getElementById("app"), arguments[1]);
         done("ok");
       };
       document.head.append(script);`,
      code,
      SOURCES,
    );
    expect(loaded).toBe("ok");
  });
  afterAll(async () => {
    await app?.dispose();
  });

  it("shows a run as it goes, and a finished sentence opens the live terms panel", async () => {
    await inPage(`
      run.start();
      run.event({ kind: "plan", total: 3, unique: 3, corrections: 0 });
      run.event({ kind: "stage", index: 0, stage: "drafting" });
      run.text(0, "Das ledger");
      run.finished(0, "Das ledger ist voll.");
      run.event({ kind: "stage", index: 1, stage: "drafting" });
      run.text(1, "Schließen Sie");`);
    expect(await app.text("#run .cm-run__headline")).toBe("Translating sentence 2 of 3");
    expect(
      await inPage(
        `return [...document.querySelectorAll("#run .cm-run__seg")].map((s) => s.dataset.stage)`,
      ),
    ).toEqual(["done", "drafting", "queued"]);
    expect(
      await inPage(`return [
        !!document.querySelector('#result .cm-slot[data-index="1"] .cm-caret'),
        !!document.querySelector('#result .cm-slot[data-index="2"] .cm-skeleton'),
        document.getElementById("terms").hidden]`),
    ).toEqual([true, true, true]);
    await app.screenshot("run-display-translating");

    await app.click("#result .lt-sentence");
    await app.type('#terms input[aria-label="Term in the source language"]', "ledger");
    await app.type('#terms input[aria-label="Preferred translation for the term"]', "Kassenbuch");
    await app.click("#terms .lt-form .cm-btn--primary");
    expect(await app.text("#terms .cm-note")).toBe(
      "«Kassenbuch» will be used for the sentences still to come (about 2). The ones already translated keep their wording.",
    );
    expect(await app.text("#terms .lt-retro span")).toBe(
      "1 sentence already translated still say «ledger».",
    );
    expect(
      await inPage(`return run.panel.liveGlossary().map((e) => e.term + "=" + e.translation)`),
    ).toEqual(["ledger=Kassenbuch"]);
    await app.screenshot("run-display-live-terms");

    await app.click("#terms .lt-retro button");
    expect(await slotText(0)).toBe("Das Kassenbuch ist voll. ");
    expect(await app.text("#terms .cm-note")).toBe(
      "Swapped the word in 1 sentence above. This was a word swap, not a re-translation — check it reads naturally.",
    );
    await app.click("#terms .lt-head button");
    expect(await inPage(`return document.getElementById("terms").hidden`)).toBe(true);
  });

  const redrawsPass = async () => {
    await inPage(`window.__redraws = run.redraws();`);
    await app.waitFor(`return window.__run.redraws() >= window.__redraws + 2`, 5000);
  };

  it("keeps keyboard focus on a finished sentence through the redraws; Enter opens the panel", async () => {
    await inPage(`run.finished(1, "Schließen Sie das Kassenbuch, bevor Sie heute Abend gehen.");`);
    // From the status headline, Tab on until the second finished sentence has focus.
    await app.click("#run .cm-run__headline");
    const focusedIndex = () =>
      inPage<string | null>(`const a = document.activeElement;
        return a && a.classList.contains("lt-sentence") ? a.closest(".cm-slot").dataset.index : null`);
    for (let i = 0; i < 6 && (await focusedIndex()) !== "1"; i++) await app.press(Keys.Tab);
    expect(await focusedIndex()).toBe("1");
    await inPage(`window.__focused = document.activeElement;`);

    await redrawsPass();
    await inPage(`run.text(2, "Dan");`);
    expect(
      await inPage(
        `return document.activeElement === window.__focused && window.__focused.isConnected`,
      ),
    ).toBe(true);

    const before = await inPage<string>(`return document.getElementById("result").textContent`);
    await app.press(Keys.Enter);
    expect(await inPage(`return document.getElementById("terms").hidden`)).toBe(false);
    // Enter opened the panel instead of breaking the line in the editable result.
    expect(await inPage(`return document.getElementById("result").textContent`)).toBe(before);
    await app.click("#terms .lt-head button");
  });

  it("keeps a text selection in the result through the redraws and streamed text", async () => {
    await inPage(`
      const text = document.querySelector('#result .cm-slot[data-index="0"] .lt-sentence').firstChild;
      const range = document.createRange();
      range.setStart(text, 4);
      range.setEnd(text, 14);
      getSelection().removeAllRanges();
      getSelection().addRange(range);`);
    await redrawsPass();
    await inPage(`run.text(2, "Danke");`);
    expect(
      await inPage(`const s = getSelection(); return [s.toString(), s.anchorNode.isConnected]`),
    ).toEqual(["Kassenbuch", true]);
  });

  it("stopping keeps the bar and what was finished; done removes the bar", async () => {
    await app.click("#run .cm-run__actions button");
    expect(await app.text("#run .cm-run__headline")).toBe(
      "Stopping — keeping the 2 finished sentences",
    );
    expect(await inPage(`return !!document.querySelector("#run .cm-run__segs")`)).toBe(false);
    await inPage(`run.tracker.finish("stopped")`);
    expect(await app.text("#run .cm-run__headline")).toBe("Stopped · 2 of 3 sentences kept");
    expect(await inPage(`return document.querySelectorAll("#run .cm-run__seg").length`)).toBe(3);
    await app.screenshot("run-display-stopped");

    await inPage(`run.tracker.finish("done")`);
    expect(await app.text("#run .cm-run__headline")).toMatch(/^Done · 3 sentences · \d+s$/);
    expect(await inPage(`return !!document.querySelector("#run .cm-run__segs")`)).toBe(false);
    await inPage(`run.stop()`);
  });

  it("matches terms the same way in the application's pattern engine", async () => {
    const mismatches = await app.execute<string[]>(`
      const { TERM_CASES, countTerm, replaceTerm } = window.PelRunDisplay;
      return TERM_CASES.flatMap((c) => {
        const count = countTerm(c.text, c.term, c.options);
        const replaced = c.replaced === undefined ? undefined : replaceTerm(c.text, c.term, c.replacement, c.options);
        return count === c.count && replaced === c.replaced ? [] : [c.name + ": " + count + " " + replaced];
      });`);
    expect(mismatches).toEqual([]);
  });
});
