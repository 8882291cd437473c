// A window whose web process ends (a crash, the memory limit, a kill) comes back: its page is
// loaded again, says so in one line, and has kept what the person typed. The web process is
// ended here by its pid, as the kernel ends one that crashes or runs out of memory.
// WebDriver gives up its session when a page it drives loses its web process, so what comes
// back is read off the screen, as a person reads it, and keys go through the X server.
import { execFile, type ChildProcess } from "node:child_process";
import {
  existsSync,
  mkdirSync,
  mkdtempSync,
  readdirSync,
  readFileSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { dragFileTo, geometryOf, pressKeys, windowGeometry } from "./desktop-session";
import { removeHome, RESULTS_DIR, startApp, type AppHandle } from "./harness";
import { descendants, webProcesses } from "./processes";
import { copyToClipboard, switchToPage } from "./quick-panel";
import { windowsTitled } from "./screen";
import { standInEngine } from "./stand-in";
import { until } from "./wait";

const RELOADED = "The window stopped unexpectedly and was reloaded.";
const mainShown = `return document.getElementById("main-ui").classList.contains("visible")`;
const SLOTS = `return [...document.querySelectorAll("#result .cm-slot")].map((s) => s.dataset.stage)`;

const run = promisify(execFile);
const shots = mkdtempSync(join(tmpdir(), "pelundra-screen-"));
afterAll(() => removeHome(shots));

// One thread: on a busy machine Tesseract's threads wait on one another for tens of seconds.
const OCR = { env: { ...process.env, OMP_THREAD_LIMIT: "1" } };

/** One of the application's windows: the widest, or the narrowest (the quick panel). */
async function appWindow(pid: number, which: "widest" | "narrowest") {
  const ids = (await run("xdotool", ["search", "--onlyvisible", "--pid", String(pid)])).stdout
    .trim()
    .split("\n")
    .filter(Boolean);
  const sized = await Promise.all(ids.map(async (id) => ({ id, ...(await geometryOf(id)) })));
  sized.sort((a, b) => (which === "widest" ? b.width - a.width : a.width - b.width));
  return sized[0]!;
}

/** A picture of an X window at twice its size, negated when asked (light text on dark reads
 * better so); gives its path. */
async function grab(id: string, name: string, negate = false): Promise<string> {
  const shot = join(shots, `${name}.png`);
  await run("import", ["-window", id, "-resize", "200%", shot]);
  if (negate) await run("convert", [shot, "-negate", shot]);
  return shot;
}

/** What Tesseract reads in a picture, with white space made single blanks. */
async function readPicture(path: string): Promise<string> {
  return (await run("tesseract", [path, "-"], OCR)).stdout.replace(/\s+/g, " ");
}

/** Text reduced to its words: Tesseract reads a full stop at a line's end as a comma now and then. */
const words = (text: string) => text.replace(/[^\p{L}\p{N}]+/gu, " ").trim();

/** Whether a reading of the screen holds the line a reloaded window shows. */
const saysReloaded = (text: string) => words(text).includes(words(RELOADED));

/** Reads with `read` until `seen` holds for what it gives; gives that text. */
async function untilRead(
  read: () => Promise<string>,
  seen: (text: string) => boolean,
  timeoutMs = 60_000,
): Promise<string> {
  let text = "";
  // A reading takes a screenshot and a run of Tesseract: asked again at most four times a second.
  if (await until(async () => seen((text = await read().catch(() => ""))), timeoutMs, 250)) {
    return text;
  }
  throw new Error(`not seen; it read: ${text}`);
}

/** Reads one of the application's windows until `seen` holds for what it says. */
const untilInWindow = (pid: number, which: "widest" | "narrowest", seen: (t: string) => boolean) =>
  untilRead(async () => readPicture(await grab((await appWindow(pid, which)).id, "window")), seen);

/**
 * Clicks, with the real pointer, the button just above the line that starts with `anchor` in
 * the application's widest window (the Documents tab's run button sits over its status line),
 * once Tesseract reads `label` on it.
 */
async function clickButtonAbove(pid: number, anchor: string, label: string): Promise<void> {
  const win = await appWindow(pid, "widest");
  const shot = await grab(win.id, "labels");
  const { stdout } = await run("tesseract", [shot, "-", "tsv"], OCR);
  const word = stdout
    .split("\n")
    .map((row) => row.split("\t"))
    .find((c) => c[0] === "5" && c[11]?.trim() === anchor);
  if (!word) throw new Error(`no line starting ${anchor} in the window`);
  const [left, top] = [Number(word[6]), Number(word[7])];
  // The button, in the doubled picture: from the line's left edge, a button's height above it.
  const box = { x: left - 8, y: top - 116, w: 220, h: 80 };
  const crop = join(shots, "button.png");
  await run("convert", [shot, "-crop", `${box.w}x${box.h}+${box.x}+${box.y}`, "-negate", crop]);
  const read = (await run("tesseract", [crop, "-", "--psm", "7"], OCR)).stdout;
  if (!read.includes(label)) throw new Error(`the button above reads ${read}`);
  const x = win.x + Math.round((box.x + box.w / 2) / 2);
  const y = win.y + Math.round((box.y + box.h / 2) / 2);
  await run("xdotool", ["mousemove", String(x), String(y), "click", "1"]);
}

/** Waits for web processes of the application other than `known`, and gives them. */
async function newWebProcesses(app: AppHandle, known: readonly number[]): Promise<number[]> {
  let fresh: number[] = [];
  const appeared = () =>
    (fresh = webProcesses(app.pid).filter((p) => !known.includes(p))).length > 0;
  if (!(await until(appeared))) throw new Error("no new web process appeared");
  return fresh;
}

/** The job files of the Documents tab under a home folder. */
function jobFilesIn(home: string): string[] {
  const jobs = join(home, ".pelundra", "jobs");
  return existsSync(jobs) ? readdirSync(jobs).filter((f) => f.endsWith(".json")) : [];
}

/** How many parts a job file of the Documents tab under a home folder holds. */
function partsInJob(home: string, name: string): number {
  return (JSON.parse(readFileSync(join(home, ".pelundra", "jobs", name), "utf8")) as unknown[])
    .length;
}

/** How many translation requests the stand-in engine has answered so far. */
function translationRequestsOf(engine: { model: string }): number {
  return readFileSync(`${engine.model}.log`, "utf8")
    .split("\n")
    .filter((l) => l.includes('"request"') && !l.includes("\\tEMBED\\t")).length;
}

/** The names of a process's threads. */
function threadNames(pid: number): string[] {
  return readdirSync(`/proc/${pid}/task`).map((t) =>
    readFileSync(`/proc/${pid}/task/${t}/comm`, "utf8").trim(),
  );
}

describe("the main window after its web process ends mid-run", () => {
  const engine = standInEngine();
  const home = mkdtempSync(join(tmpdir(), "pelundra-e2e-"));
  let app: AppHandle;
  beforeAll(async () => {
    // Slow enough sentences that the run is still going when its web process is ended.
    writeFileSync(engine.model, "translate-ms=400\n");
    app = await startApp({ home, env: engine.env });
    await app.waitFor(mainShown);
    // The person's pointer rests on the window they type in. This display has no window
    // manager, so keys go to the window under the pointer, and a file run before this one may
    // have left the pointer anywhere.
    const win = await appWindow(app.pid, "widest");
    const [x, y] = [win.x + win.width / 2, win.y + win.height / 2].map(Math.round);
    await run("xdotool", ["mousemove", String(x), String(y)]);
  });
  afterAll(async () => {
    await app?.dispose();
    removeHome(home);
    engine.remove();
  });

  const text =
    "The ferry leaves at nine. It crosses the bay in an hour. Gulls follow it all the way. " +
    "The harbour is quiet at dawn. Fishermen mend their nets. A bell rings on the pier.";

  it("paints its pages on the CPU on this software GL", () => {
    // Xvfb has no GPU: Mesa's llvmpipe is the GL, and the web process's GPU painting threads
    // crashed inside it. Pages painted on the CPU run none of them.
    const pages = webProcesses(app.pid);
    expect(pages.length).toBeGreaterThan(0);
    for (const pid of pages) {
      const threads = threadNames(pid);
      expect(threads.filter((n) => n.startsWith("SkiaGPU"))).toEqual([]);
      expect(threads).toContain("SkiaCPUWorker");
    }
    expect(app.driverOutput()).toMatch(/the GL here is a software one \(llvmpipe/);
  });

  it("comes back with the text typed and a line saying what happened, and translates again", async () => {
    await app.click('#to option[value="fra_Latn"]');
    await app.type("#input", text);
    await app.click("#translate");
    await app.waitFor(
      `const s = (() => { ${SLOTS} })(); return s.length > 2 && s[0] === "done" && s.at(-1) !== "done";`,
    );
    const [page, ...others] = webProcesses(app.pid);
    expect(others).toEqual([]);
    process.kill(page!, "SIGKILL");

    const back = await untilInWindow(app.pid, "widest", saysReloaded);
    expect(words(back)).toContain("The ferry leaves at nine");
    expect(words(back)).toContain("A bell rings on the pier");
    expect(app.driverOutput()).toMatch(/the web process of \S+index\.html ended/);
    mkdirSync(RESULTS_DIR, { recursive: true });
    await run("import", ["-window", "root", join(RESULTS_DIR, "recovered-main-window.png")]);

    // The text box has the focus again: Control+Enter translates, into the language chosen.
    await pressKeys("ctrl+Return");
    const done = await untilInWindow(app.pid, "widest", (t) => /Done\W+\d+ sentences/.test(t));
    expect(saysReloaded(done)).toBe(false);
    expect(done).toMatch(/fra.Latn\W+The ferry leaves at nine\b/);
  });

  it("filed the second run in the history, whole", async () => {
    await app.quit();
    app = await startApp({ home, env: engine.env });
    await app.waitFor(mainShown);
    await app.click("#tab-history");
    const rows = await app.waitFor<{ src: string; dst: string }[]>(
      `const r = [...document.querySelectorAll("#hist-list .hist-row")].map((li) => ({
         src: li.querySelector(".hist-src").textContent, dst: li.querySelector(".hist-dst").textContent }));
       return r.length > 0 && r;`,
    );
    expect(rows).toHaveLength(1);
    expect(rows[0]!.src).toBe(text);
    expect(rows[0]!.dst).toMatch(
      /^\[fra_Latn\] The ferry leaves at nine\..*A bell rings on the pier\.$/,
    );
  });
});

/**
 * Clicks, with the real pointer, the words `label` where Tesseract reads them on one line of the
 * application's widest window.
 */
async function clickWords(pid: number, label: string): Promise<void> {
  const win = await appWindow(pid, "widest");
  const shot = await grab(win.id, "words");
  const { stdout } = await run("tesseract", [shot, "-", "tsv"], OCR);
  const read = stdout
    .split("\n")
    .map((row) => row.split("\t"))
    .filter((c) => c[0] === "5" && c[11]?.trim());
  const wanted = words(label).split(" ");
  const at = read.findIndex((_, i) =>
    wanted.every((w, k) => {
      const c = read[i + k];
      return c && words(c[11]!) === w && c.slice(2, 5).join() === read[i]!.slice(2, 5).join();
    }),
  );
  if (at < 0) throw new Error(`no "${label}" in the window`);
  const first = read[at]!;
  const last = read[at + wanted.length - 1]!;
  const left = Number(first[6]);
  const right = Number(last[6]) + Number(last[8]);
  const middle = Number(first[7]) + Number(first[9]) / 2;
  // The picture is at twice the window's size.
  const x = win.x + Math.round((left + right) / 4);
  const y = win.y + Math.round(middle / 2);
  await run("xdotool", ["mousemove", String(x), String(y), "click", "1"]);
}

describe("a window whose web process keeps ending", () => {
  const engine = standInEngine();
  let app: AppHandle;
  beforeAll(async () => {
    app = await startApp({ env: engine.env });
    await app.waitFor(mainShown);
  });
  afterAll(async () => {
    await app?.dispose();
    engine.remove();
  });

  const STOPPED = "This window stopped several times in a row";
  const ended = () =>
    (app.driverOutput().match(/the web process of \S+index\.html\S* ended/g) ?? []).length;

  /** Ends the page's web processes until the page has ended `times` times more. */
  const endPage = async (gone: number[], times: number) => {
    const target = ended() + times;
    for (let n = ended() + 1; n <= target; n++) {
      for (const pid of await newWebProcesses(app, gone)) {
        // Ended before it has told the application its pid, a web process takes the whole
        // application with it (inside WebKit); one that paints is well past that.
        await until(
          () => !existsSync(`/proc/${pid}`) || threadNames(pid).includes("SkiaCPUWorker"),
        );
        process.kill(pid, "SIGKILL");
        gone.push(pid);
      }
      if (!(await until(() => ended() >= n))) throw new Error(`the page did not end ${n} times`);
    }
  };
  const saysStopped = (t: string) => words(t).includes(words(STOPPED));
  /** Gone, or ended and not yet reaped. */
  const isOver = (pid: number) => {
    try {
      return readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1]!.startsWith("Z");
    } catch {
      return true;
    }
  };

  it("says so in the window after the fourth end within a minute, and loads its page again when asked", async () => {
    const gone: number[] = [];
    await endPage(gone, 4);
    const said = await untilInWindow(app.pid, "widest", saysStopped);
    expect(words(said)).toContain("Load it again");
    expect(words(said)).toContain("Quit Pelundra");
    expect(app.driverOutput()).toMatch(/index\.html\S* is not loaded again/);
    mkdirSync(RESULTS_DIR, { recursive: true });
    await run("import", ["-window", "root", join(RESULTS_DIR, "stopped-main-window.png")]);

    await clickWords(app.pid, "Load it again");
    const back = await untilInWindow(app.pid, "widest", saysReloaded);
    expect(saysStopped(back)).toBe(false);
    // The page works: what is typed is translated.
    await run("xdotool", ["type", "--delay", "30", "The tide is high."]);
    await pressKeys("ctrl+Return");
    // The default target is written right to left: the words of its line come in any order.
    await untilInWindow(
      app.pid,
      "widest",
      (t) => /Done\W+1 sentence/.test(t) && /\[[a-z]{3}.[A-Z][a-z]{3}\]/.test(t),
    );

    // Four more ends in a row: the same words again, and Quit ends the application and its
    // engine.
    const daemons = descendants(app.pid).filter((p) => {
      try {
        return readFileSync(`/proc/${p}/cmdline`, "utf8").includes("--serve");
      } catch {
        return false;
      }
    });
    expect(daemons).toHaveLength(1);
    await endPage(gone, 4);
    await untilInWindow(app.pid, "widest", saysStopped);
    await clickWords(app.pid, "Quit Pelundra");
    expect(await until(() => isOver(app.pid))).toBe(true);
    expect(isOver(daemons[0]!)).toBe(true);
  });
});

describe("the quick panel after its web process ends", () => {
  const engine = standInEngine();
  let app: AppHandle;
  let clipboard: ChildProcess | undefined;
  beforeAll(async () => {
    app = await startApp({ env: engine.env });
    await app.waitFor(mainShown);
  });
  afterAll(async () => {
    clipboard?.kill("SIGTERM");
    await app?.dispose();
    engine.remove();
  });

  it("comes back with its translation and says the window was reloaded", async () => {
    clipboard = await copyToClipboard({ text: "good evening" });
    const known = webProcesses(app.pid);
    await pressKeys("ctrl+shift+t");
    await switchToPage(app, "quick.html");
    await app.waitFor(
      `return document.getElementById("quick-out").textContent === "[spa_Latn] good evening"`,
    );
    const panel = await newWebProcesses(app, known);
    for (const pid of panel) process.kill(pid, "SIGKILL");

    const back = await untilInWindow(app.pid, "narrowest", saysReloaded);
    expect(back).toMatch(/spa.Latn\W+good evening/);
    expect(app.driverOutput()).toMatch(/the web process of \S+quick\.html ended/);
    // The main window's page lives on untouched.
    expect(webProcesses(app.pid)).toEqual(expect.arrayContaining(known));
  });
});

describe("a document run whose web process ends", () => {
  const engine = standInEngine();
  const home = mkdtempSync(join(tmpdir(), "pelundra-e2e-"));
  const lines = Array.from({ length: 600 }, (_, i) => `Line ${i + 1} tells of the sea.`);
  const file = join(home, "tide.txt");
  writeFileSync(file, lines.join("\n") + "\n");
  const jobFiles = () => jobFilesIn(home);
  const translationRequests = () => translationRequestsOf(engine);
  let app: AppHandle;
  beforeAll(async () => {
    app = await startApp({ home, env: engine.env });
    await app.waitFor(mainShown);
  });
  afterAll(async () => {
    await app?.dispose();
    removeHome(home);
    engine.remove();
  });

  it("resumes from its job file once the file is dropped on the reloaded window", async () => {
    await app.click("#tab-docs");
    await app.upload("#docs-file", file);
    await app.click("#docs-run");
    // Asked often, so that the page is ended soon after its first checkpoint, long before the
    // run's end.
    if (!(await until(() => jobFiles().length > 0, 60_000, 5))) {
      throw new Error("no checkpoint was written");
    }
    const [page] = webProcesses(app.pid);
    process.kill(page!, "SIGKILL");
    await untilInWindow(app.pid, "widest", saysReloaded);
    const kept = partsInJob(home, jobFiles()[0]!);
    expect(kept).toBeGreaterThan(0);
    expect(kept).toBeLessThan(lines.length);

    // The person drops the same file on the window again, as after a restart.
    const at = await windowGeometry(app.pid);
    expect(await dragFileTo(file, at.x + at.width / 2, at.y + at.height / 2)).toBe(true);
    await untilInWindow(app.pid, "widest", (t) =>
      t.includes(`${kept} finished parts from an earlier session`),
    );
    const before = translationRequests();
    await clickButtonAbove(app.pid, String(kept), "Resume");
    // The finished run's parts stay in its job file until the translation is saved.
    const whole = () =>
      jobFiles().length === 1 && partsInJob(home, jobFiles()[0]!) === lines.length;
    if (!(await until(whole, 120_000))) throw new Error("the resumed run did not finish");
    await untilInWindow(app.pid, "widest", (t) => /tide\.es\.txt is ready/.test(t));
    expect(translationRequests() - before).toBe(lines.length - kept);
  });
});

describe("a finished document translation not saved yet when its web process ends", () => {
  const engine = standInEngine();
  const home = mkdtempSync(join(tmpdir(), "pelundra-e2e-"));
  const downloads = join(home, "saved");
  mkdirSync(downloads);
  // Written by LibreOffice (tests/fixtures/docs/README.md).
  const letter = join(import.meta.dirname, "../fixtures/docs/letter.docx");
  const saved = join(downloads, "letter.es.docx");
  let app: AppHandle;
  beforeAll(async () => {
    app = await startApp({ home, env: { ...engine.env, PELUNDRA_DOWNLOAD_DIR: downloads } });
    await app.waitFor(mainShown);
  });
  afterAll(async () => {
    await app?.dispose();
    removeHome(home);
    engine.remove();
  });

  it("is offered again once the file is dropped on the reloaded window, and saved whole without translating again", async () => {
    await app.click("#tab-docs");
    await app.upload("#docs-file", letter);
    await app.click("#docs-run");
    await app.waitFor(
      `return document.getElementById("docs-done-note").textContent === "letter.es.docx is ready."`,
    );
    if (!(await until(() => jobFilesIn(home).length === 1))) throw new Error("no job file kept");
    const parts = partsInJob(home, jobFilesIn(home)[0]!);
    const requests = translationRequestsOf(engine);

    const [page] = webProcesses(app.pid);
    process.kill(page!, "SIGKILL");
    await untilInWindow(app.pid, "widest", saysReloaded);
    const at = await windowGeometry(app.pid);
    expect(await dragFileTo(letter, at.x + at.width / 2, at.y + at.height / 2)).toBe(true);
    await untilInWindow(app.pid, "widest", (t) =>
      t.includes(`${parts} finished parts from an earlier session`),
    );
    await clickButtonAbove(app.pid, String(parts), "Resume");
    await untilInWindow(app.pid, "widest", (t) => /letter\.es\.docx is ready/.test(t));
    expect(translationRequestsOf(engine)).toBe(requests);

    await clickWords(app.pid, "Save the translated file");
    if (!(await until(() => existsSync(saved)))) throw new Error("nothing was saved");
    // The saved file as the word processor's reader sees it: every text translated, in place.
    const plain = (await run("pandoc", [saved, "-t", "plain", "--wrap=none"])).stdout;
    for (const text of [
      "A visit to the harbour",
      "We arrive on Saturday morning and stay three nights by the sea.",
      "Bring warm clothes for the boat trip.",
      "The museum opens at ten o'clock.",
      "What we do",
      "A walk along the old harbour wall.",
      "See you soon.",
    ]) {
      expect(plain).toContain(`[spa_Latn] ${text}`);
    }
    // Saved, the translation lets go of its job file.
    expect(await until(() => jobFilesIn(home).length === 0)).toBe(true);
  });
});

describe("the region picker after its web process ends", () => {
  const engine = standInEngine();
  let app: AppHandle;
  beforeAll(async () => {
    app = await startApp({ env: engine.env });
    await app.waitFor(mainShown);
  });
  afterAll(async () => {
    await app?.dispose();
    engine.remove();
  });

  const pickerWindows = () => windowsTitled("Select a region");

  it("comes back over the same capture, says why, and still cancels on Escape", async () => {
    const known = webProcesses(app.pid);
    await pressKeys("ctrl+shift+s");
    const picker = await newWebProcesses(app, known);
    if (!(await until(async () => (await pickerWindows()).length > 0))) {
      throw new Error("no picker window");
    }
    // The hint is light on a dark ground: Tesseract reads it from the negated picture.
    const [id] = await pickerWindows();
    const hint = () => grab(id!, "picker", true).then(readPicture);
    // Ended once its page shows, as a crash while a person drags would end it.
    expect(saysReloaded(await untilRead(hint, (t) => t.includes("Drag to select")))).toBe(false);
    for (const pid of picker) process.kill(pid, "SIGKILL");
    const read = await untilRead(hint, saysReloaded);
    expect(read).toContain("Drag to select the text to translate");
    expect(app.driverOutput()).toMatch(/the web process of \S+ocr\.html\S* ended/);

    await pressKeys("Escape");
    if (!(await until(async () => (await pickerWindows()).length === 0))) {
      throw new Error("the picker stayed open after Escape");
    }
  });
});
