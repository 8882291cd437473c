// A finished translation that has not been saved, met as a person meets it: another file dragged
// onto the tab, or the window's close button where closing quits (no tray). The question is
// answered with real clicks and keys through the X server.
import { execFile } from "node:child_process";
import {
  copyFileSync,
  existsSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  readdirSync,
  rmSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { closeWindows, hasVisibleWindow } from "./desktop-session";
import { clickOnScreen, dragOnto } from "./page-files";
import { removeHome, startApp, type AppHandle } from "./harness";
import { standInEngine } from "./stand-in";
import { until } from "./wait";

const run = promisify(execFile);
const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));
const FIXTURES = join(import.meta.dirname, "../fixtures");

const clickOn = clickOnScreen;

async function dropOn(app: AppHandle, selector: string, path: string): Promise<void> {
  expect(await dragOnto(app, selector, path)).toBe(true);
}

const text = (app: AppHandle, id: string) =>
  app.execute<string>(`return document.getElementById(arguments[0])?.textContent ?? null`, id);
const asking = (app: AppHandle) =>
  app.execute<boolean>(`return document.getElementById("unsaved-ask") !== null`);

/** A command to the native side and its answer, which comes after those the page sent before. */
const nativeRoundTrip = (app: AppHandle) =>
  app.executeAsync(
    `const done = arguments[arguments.length - 1];
     window.__pelundra.invoke("app.version", {}).then(done, done);`,
  );

/** Whether the process is gone (or only a zombie its parent has not reaped). */
function ended(pid: number): boolean {
  try {
    return readFileSync(`/proc/${pid}/stat`, "utf8").includes(") Z ");
  } catch {
    return true;
  }
}

/** The files a folder holds once every download in it is whole. */
const savedFiles = (folder: string) => readdirSync(folder).filter((n) => !n.startsWith("."));

function folders() {
  const files = mkdtempSync(join(tmpdir(), "pelundra-unsaved-"));
  const downloads = join(files, "saved");
  mkdirSync(downloads);
  return { files, downloads };
}

/** Opens the tab, drops the file on its drop zone and translates it to the end. */
async function translateOne(app: AppHandle, tab: "docs" | "pdf", path: string, name: string) {
  await clickOn(app, `#tab-${tab}`);
  await dropOn(app, `#${tab}-drop`, path);
  await app.waitFor(
    `return document.getElementById(arguments[0]).textContent === arguments[1]`,
    20_000,
    `${tab}-filename`,
    name,
  );
  await clickOn(app, `#${tab}-run`);
  await app.waitFor(
    `return document.getElementById(arguments[0]).textContent === "Done."`,
    60_000,
    `${tab}-status`,
  );
}

describe("another file dropped on a tab with an unsaved translation", () => {
  const engine = standInEngine();
  const { files, downloads } = folders();
  let app: AppHandle;
  const letter = join(files, "letter.txt");
  const other = join(files, "other.txt");
  writeFileSync(letter, "Dear reader,\nThe boats leave at noon.\n");
  writeFileSync(other, "Another note.\n");

  beforeAll(async () => {
    app = await startApp({ env: { ...engine.env, PELUNDRA_DOWNLOAD_DIR: downloads } });
    await app.find("#main-ui.visible", 60_000);
  });
  afterAll(async () => {
    await app?.dispose();
    engine.remove();
    removeHome(files);
  });

  // How each answer is given, and what stays: the file the tab shows, whether the finished
  // translation can still be saved, and what was saved.
  it.each([
    { answer: "Cancel", press: "#unsaved-cancel", shown: "letter.txt", kept: true, saved: [] },
    { answer: "Escape", press: "Escape", shown: "letter.txt", kept: true, saved: [] },
    { answer: "Discard", press: "#unsaved-discard", shown: "other.txt", kept: false, saved: [] },
    {
      answer: "Save",
      press: "#unsaved-save",
      shown: "other.txt",
      kept: false,
      saved: ["letter.es.txt"],
    },
  ])("$answer", async ({ press, shown, kept, saved }) => {
    for (const f of savedFiles(downloads)) rmSync(join(downloads, f));
    await translateOne(app, "docs", letter, "letter.txt");
    await dropOn(app, "#docs-drop", other);
    await app.waitFor(`return document.getElementById("unsaved-ask") !== null`);
    expect(await text(app, "unsaved-ask-title")).toBe(
      'Save the translation "letter.es.txt" before it is lost?',
    );
    // The question has the keys: Save is focused.
    expect(await app.execute(`return document.activeElement.id`)).toBe("unsaved-save");
    await app.screenshot("unsaved-pick-question");
    if (press.startsWith("#")) await clickOn(app, press);
    else await run("xdotool", ["key", press]);
    expect(await until(async () => !(await asking(app)))).toBe(true);
    await app.waitFor(
      `return document.getElementById("docs-filename").textContent === arguments[0]`,
      10_000,
      shown,
    );
    expect(await app.execute(`return !document.getElementById("docs-done").hidden`)).toBe(kept);
    if (saved.length > 0) {
      expect(await until(() => savedFiles(downloads).length > 0)).toBe(true);
      expect(readFileSync(join(downloads, saved[0]!), "utf8")).toContain(
        "[spa_Latn] The boats leave at noon.",
      );
    }
    // A save that should not happen has nothing to wait for: it is given half a second to show.
    await sleep(500);
    expect(savedFiles(downloads)).toEqual(saved);
    // What was kept is saved now, so the next case starts with nothing to ask about.
    if (kept) await clickOn(app, "#docs-save");
    if (kept) expect(await until(() => savedFiles(downloads).length > 0)).toBe(true);
    // A second drop asks nothing now.
    await dropOn(app, "#docs-drop", other);
    await app.waitFor(
      `return document.getElementById("docs-filename").textContent === "other.txt"`,
    );
    expect(await asking(app)).toBe(false);
  });

  it("asks on the PDF tab too, and Cancel keeps its pages", async () => {
    const pdf = join(files, "two-pages.pdf");
    copyFileSync(join(FIXTURES, "pdf/two-pages.pdf"), pdf);
    await translateOne(app, "pdf", pdf, "two-pages.pdf");
    await dropOn(app, "#pdf-drop", join(FIXTURES, "pdf/two-columns.pdf"));
    await app.waitFor(`return document.getElementById("unsaved-ask") !== null`);
    expect(await text(app, "unsaved-ask-title")).toBe(
      'Save the translation "two-pages.es.txt" before it is lost?',
    );
    await clickOn(app, "#unsaved-cancel");
    expect(await until(async () => !(await asking(app)))).toBe(true);
    expect(await text(app, "pdf-filename")).toBe("two-pages.pdf");
    expect(await app.execute(`return document.querySelectorAll(".pdf-page-head").length`)).toBe(2);
  });
});

describe("closing the window, which quits without a tray, with an unsaved translation", () => {
  const engine = standInEngine();
  afterAll(() => engine.remove());

  it("Cancel and Escape keep the window and the result; Discard quits without saving", async () => {
    const { files, downloads } = folders();
    const app = await startApp({ env: { ...engine.env, PELUNDRA_DOWNLOAD_DIR: downloads } });
    try {
      await app.find("#main-ui.visible", 60_000);
      const letter = join(files, "letter.txt");
      writeFileSync(letter, "Dear reader,\nThe boats leave at noon.\n");
      await translateOne(app, "docs", letter, "letter.txt");
      // The finished translation's parts wait in its job file for the answer.
      const jobs = join(app.home, ".pelundra", "jobs");
      const jobFiles = () =>
        existsSync(jobs) ? readdirSync(jobs).filter((f) => f.endsWith(".json")) : [];
      expect(await until(() => jobFiles().length === 1)).toBe(true);
      for (const answer of ["#unsaved-cancel", "Escape"]) {
        expect(await closeWindows(app.pid)).toBeGreaterThan(0);
        await app.waitFor(`return document.getElementById("unsaved-ask") !== null`);
        await app.screenshot("unsaved-close-question");
        if (answer.startsWith("#")) await clickOn(app, answer);
        else await run("xdotool", ["key", answer]);
        expect(await until(async () => !(await asking(app)))).toBe(true);
        // Whatever the page asked of the native side before this call (a close, had the
        // answer closed the window) has been handled once it answers.
        await nativeRoundTrip(app);
        expect(ended(app.pid)).toBe(false);
        expect(await hasVisibleWindow(app.pid)).toBe(true);
        expect(await text(app, "docs-done-note")).toBe("letter.es.txt is ready.");
        expect(await app.execute(`return !document.getElementById("docs-done").hidden`)).toBe(true);
      }
      expect(await closeWindows(app.pid)).toBeGreaterThan(0);
      await app.waitFor(`return document.getElementById("unsaved-ask") !== null`);
      await clickOn(app, "#unsaved-discard");
      expect(await until(() => ended(app.pid))).toBe(true);
      expect(savedFiles(downloads)).toEqual([]);
      // Discarded, it leaves nothing to be offered again at the next start.
      expect(jobFiles()).toEqual([]);
    } finally {
      await app.dispose().catch(() => undefined);
      removeHome(files);
    }
  });

  it("Save saves the translated PDF text, then quits", async () => {
    const { files, downloads } = folders();
    const app = await startApp({ env: { ...engine.env, PELUNDRA_DOWNLOAD_DIR: downloads } });
    try {
      await app.find("#main-ui.visible", 60_000);
      const pdf = join(files, "two-pages.pdf");
      copyFileSync(join(FIXTURES, "pdf/two-pages.pdf"), pdf);
      await translateOne(app, "pdf", pdf, "two-pages.pdf");
      expect(await closeWindows(app.pid)).toBeGreaterThan(0);
      await app.waitFor(`return document.getElementById("unsaved-ask") !== null`);
      await clickOn(app, "#unsaved-save");
      expect(await until(() => ended(app.pid))).toBe(true);
      expect(savedFiles(downloads)).toEqual(["two-pages.es.txt"]);
      const saved = readFileSync(join(downloads, "two-pages.es.txt"), "utf8");
      expect(saved).toMatch(/^— page 1 —\n\n\[spa_Latn\] /);
      expect(saved).toContain("— page 2 —");
    } finally {
      await app.dispose().catch(() => undefined);
      removeHome(files);
    }
  });

  it("quits at once when everything was saved", async () => {
    const { files, downloads } = folders();
    const app = await startApp({ env: { ...engine.env, PELUNDRA_DOWNLOAD_DIR: downloads } });
    try {
      await app.find("#main-ui.visible", 60_000);
      const letter = join(files, "letter.txt");
      writeFileSync(letter, "Dear reader,\n");
      await translateOne(app, "docs", letter, "letter.txt");
      await clickOn(app, "#docs-save");
      expect(await until(() => existsSync(join(downloads, "letter.es.txt")))).toBe(true);
      expect(await closeWindows(app.pid)).toBeGreaterThan(0);
      expect(await until(() => ended(app.pid))).toBe(true);
    } finally {
      await app.dispose().catch(() => undefined);
      removeHome(files);
    }
  });
});
