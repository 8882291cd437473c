// The Pictures tab in the running application: a picture picked or dragged in is read by this
// computer's text recognition and translated unit by unit by the stand-in engine.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { basename, join } from "node:path";
import { crc32 } from "node:zlib";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { dragFileTo, windowGeometry } from "./desktop-session";
import { startApp, type AppHandle } from "./harness";
import { dropFile } from "./page-files";
import { standInEngine } from "./stand-in";

const PICTURES = join(import.meta.dirname, "../support/fixtures/ocr");
const LARGE_PICTURES = join(import.meta.dirname, "../support/fixtures/ocr-large");
const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

// CPU seconds a process has used, all its threads together.
function cpuSeconds(pid: number): number {
  const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
  const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
  return (Number(fields[11]) + Number(fields[12])) / 100; // utime and stime, in clock ticks
}

// The application's web process.
function webProcess(appPid: number): number {
  const children = (pid: number): number[] =>
    readdirSync(`/proc/${pid}/task`).flatMap((task) =>
      readFileSync(`/proc/${pid}/task/${task}/children`, "utf8")
        .split(/\s+/)
        .filter(Boolean)
        .map(Number),
    );
  const all = (pid: number): number[] => children(pid).flatMap((c) => [c, ...all(c)]);
  const web = all(appPid).find(
    (pid) => readFileSync(`/proc/${pid}/comm`, "utf8").trim() === "WebKitWebProces",
  );
  if (web === undefined) throw new Error("no web process");
  return web;
}

function statusMegabytes(pid: number, field: "VmRSS" | "VmHWM"): number {
  const value = new RegExp(`${field}:\\s+(\\d+)`).exec(readFileSync(`/proc/${pid}/status`, "utf8"));
  return Number(value?.[1] ?? 0) / 1024;
}

// A page of dense text (3000 × 4000, 110 lines of 26-point DejaVu Sans) drawn by ImageMagick:
// its recognition takes far longer than any stop may.
function densePage(dir: string): string {
  const words = "the museum opens every day from nine until six tickets are sold at the door";
  const list = words.split(" ");
  const lines = Array.from({ length: 110 }, (_, i) =>
    Array.from({ length: 26 }, (_, j) => list[(i * 7 + j * 3) % list.length]).join(" "),
  );
  const file = join(dir, "dense.png");
  execFileSync("convert", [
    ...[
      "-size",
      "3000x4000",
      "xc:white",
      "-font",
      "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    ],
    ...["-pointsize", "26", "-fill", "black", "-annotate", "+60+80", lines.join("\n")],
    ...["-type", "Grayscale", "-depth", "8", "-strip", file],
  ]);
  return file;
}

// Each row's source unit and its translation.
const ROWS = `return [...document.querySelectorAll("#pics-rows .pics-row")].map((row) => [
  row.querySelector(".pics-src").textContent, row.querySelector(".pics-dst").textContent])`;

describe("the Pictures tab", () => {
  const engine = standInEngine();
  let app: AppHandle;

  const textOf = (id: string) =>
    app.execute<string>(`return document.getElementById(arguments[0]).textContent`, id);
  const readAndTranslate = async (timeoutMs = 30_000) => {
    await app.click("#pics-run");
    const outcome = await app.waitFor<string>(
      `const status = document.getElementById("pics-status").textContent;
       const error = document.getElementById("pics-error");
       return status === "Done." ? status : !error.hidden && error.textContent;`,
      timeoutMs,
    );
    expect(outcome).toBe("Done.");
    return app.execute<[string, string][]>(ROWS);
  };

  beforeAll(async () => {
    app = await startApp({ env: engine.env });
    await app.waitFor(`return document.getElementById("main-ui").classList.contains("visible")`);
  });
  afterAll(async () => {
    await app?.dispose();
    engine.remove();
  });

  it("reads a picked picture and translates it line by line", async () => {
    await app.click("#tab-pics");
    await app.click('#pics-to option[value="fra_Latn"]');
    const museum = join(PICTURES, "museum.png");
    await app.upload("#pics-file", museum);
    await app.waitFor(
      `return document.getElementById("pics-filename").textContent === "museum.png"`,
    );
    expect(await textOf("pics-hint")).toBe(
      `${(statSync(museum).size / 1024).toFixed(1)} KB — read by this computer, never uploaded`,
    );
    // The preview shows the picture itself.
    await app.waitFor(`return document.getElementById("pics-preview").naturalWidth === 620`);

    // The wrapped sentence is one unit, the bullets are gone, the contact line is dropped.
    expect(await readAndTranslate()).toEqual([
      ["Welcome to the city museum.", "[fra_Latn] Welcome to the city museum."],
      [
        "The galleries are open every day from nine in the morning until six at night.",
        "[fra_Latn] The galleries are open every day from nine in the morning until six at night.",
      ],
      ["Tickets are sold at the door.", "[fra_Latn] Tickets are sold at the door."],
      ["Guided tours start at noon.", "[fra_Latn] Guided tours start at noon."],
    ]);
    await app.screenshot("pictures-translated");
  });

  it("keeps a heading and each paragraph of a page as units of their own", async () => {
    await app.click("#tab-pics");
    await app.click('#pics-to option[value="fra_Latn"]');
    await app.upload("#pics-file", join(PICTURES, "report.png"));
    await app.waitFor(
      `return document.getElementById("pics-filename").textContent === "report.png"`,
    );
    const units = (await readAndTranslate()).map(([source]) => source);
    expect(units).toEqual([
      "Quarterly Field Report",
      "The survey team visited twelve sites along the northern river between March and May and took water samples at each of them.",
      "Most samples were clean, but two sites near the old mill showed high levels of iron and need a second visit.",
    ]);
  });

  it("reads a phone photo dragged onto the window like its upright copy", async () => {
    await app.click("#tab-translate");
    const win = await windowGeometry(app.pid);
    const at = await app.execute<{ x: number; y: number }>(
      `const r = document.getElementById("input").getBoundingClientRect();
       return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`,
    );
    expect(
      await dragFileTo(join(PICTURES, "two_lines_exif6.jpg"), win.x + at.x, win.y + at.y),
    ).toBe(true);
    await app.waitFor(
      `return document.getElementById("pics-filename").textContent === "two_lines_exif6.jpg"`,
    );
    expect(await app.execute(`return document.getElementById("view-pics").hidden`)).toBe(false);
    // Shown upright by the web view, as the recognition reads it.
    await app.waitFor(`return document.getElementById("pics-preview").naturalWidth === 360`);
    const photo = await readAndTranslate();
    expect(photo).toEqual([
      ["Hello World Reading pictures", "[fra_Latn] Hello World Reading pictures"],
    ]);
    await app.screenshot("pictures-phone-photo");

    await app.upload("#pics-file", join(PICTURES, "two_lines_upright.jpg"));
    expect(await readAndTranslate()).toEqual(photo);
  });

  it("reads a turned page in its lines' order and every page of a fax, in order", async () => {
    await app.click("#tab-pics");
    await app.click('#pics-to option[value="fra_Latn"]');
    // Screenshots of a page turned a quarter turn either way, with no EXIF mark.
    for (const name of ["page_turned_cw.png", "page_turned_ccw.png"]) {
      await app.upload("#pics-file", join(PICTURES, name));
      await app.waitFor(
        `return document.getElementById("pics-filename").textContent === arguments[0]`,
        undefined,
        name,
      );
      expect((await readAndTranslate()).map(([source]) => source)).toEqual([
        "First line of the page.",
        "Second line comes next.",
        "Third line ends here.",
        "Fourth and last line.",
      ]);
    }

    // Three pages of a fax, each a sentence. The web view cannot draw TIFF: the picture shows by
    // its name, with no broken preview.
    await app.upload("#pics-file", join(PICTURES, "pages_msb.tif"));
    await app.waitFor(
      `return document.getElementById("pics-filename").textContent === "pages_msb.tif"`,
    );
    expect(await readAndTranslate()).toEqual([
      ["The order was sent on Monday.", "[fra_Latn] The order was sent on Monday."],
      ["It should arrive by Friday.", "[fra_Latn] It should arrive by Friday."],
      ["Please sign for it at the door.", "[fra_Latn] Please sign for it at the door."],
    ]);
    expect(await app.execute(`return document.getElementById("pics-preview").hidden`)).toBe(true);
    await app.screenshot("pictures-fax");
  });

  // What a run ends with when it has nothing to translate, or the picture cannot be read.
  const failedRun = async (file: string) => {
    await app.click("#tab-pics");
    await app.upload("#pics-file", file);
    await app.waitFor(
      `return document.getElementById("pics-filename").textContent === arguments[0]`,
      undefined,
      basename(file),
    );
    await app.click("#pics-run");
    await app.waitFor(`return !document.getElementById("pics-error").hidden`, 30_000);
    expect(await app.execute(ROWS)).toEqual([]);
    return textOf("pics-error");
  };

  it("says when the only text found was a footer", async () => {
    expect(await failedRun(join(PICTURES, "footer.png"))).toBe(
      "The only text found in this picture looked like a page's footer (a phone number, an address or a web address) and was left out.",
    );
  });

  it("refuses a damaged picture in words for people, the decoder's reason to the log", async () => {
    const dir = mkdtempSync(join(tmpdir(), "pelundra-pictures-"));
    try {
      // A download that broke off half way.
      const png = readFileSync(join(PICTURES, "two_lines.png"));
      const broken = join(dir, "broken.png");
      writeFileSync(broken, png.subarray(0, png.length / 2));
      expect(await failedRun(broken)).toBe(
        "Reading this picture failed: that file is not an image this app can read: this picture is damaged",
      );
      // A valid picture of 12000 × 12000 pixels: its header read, nothing decoded.
      const large = Buffer.from(png);
      large.writeUInt32BE(12000, 16);
      large.writeUInt32BE(12000, 20);
      large.writeUInt32BE(crc32(large.subarray(12, 29)), 29);
      const poster = join(dir, "poster.png");
      writeFileSync(poster, large);
      expect(await failedRun(poster)).toBe(
        "Reading this picture failed: that file is not an image this app can read: this picture is too large to read here: at most 134 megapixels; make it smaller first",
      );
      expect(app.driverOutput()).toMatch(/\[ocr\] picture refused: invalid PNG picture: /);
      expect(app.driverOutput()).toMatch(
        /\[ocr\] picture refused: picture of 12000×12000 pixels is too large/,
      );
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });

  it("reads a 10000 × 10000 picture", { timeout: 300_000 }, async () => {
    await app.click("#tab-pics");
    await app.click('#pics-to option[value="fra_Latn"]');
    const web = webProcess(app.pid);
    const before = statusMegabytes(web, "VmRSS");
    await app.upload("#pics-file", join(LARGE_PICTURES, "huge_two_lines.png"));
    await app.waitFor(
      `return document.getElementById("pics-filename").textContent === "huge_two_lines.png"`,
    );
    // Read at the recognition's size: the large words come through whole, each line a unit of
    // its own (eight line heights of paper lie between them).
    expect(await readAndTranslate(240_000)).toEqual([
      ["Large picture words", "[fra_Latn] Large picture words"],
      ["Second line of text", "[fra_Latn] Second line of text"],
    ]);
    // The web view never held the picture decoded (400 MB): its bytes went to the recognition
    // as they are, and it gets no preview.
    expect(statusMegabytes(web, "VmHWM") - before).toBeLessThan(200);
    expect(await app.execute(`return document.getElementById("pics-preview").hidden`)).toBe(true);
    await app.screenshot("pictures-huge");
  });

  it(
    "Stop ends the recognition itself, and the next picture is read",
    {
      timeout: 300_000,
    },
    async () => {
      const dir = mkdtempSync(join(tmpdir(), "pelundra-pictures-"));
      try {
        await app.click("#tab-pics");
        await app.upload("#pics-file", densePage(dir));
        await app.waitFor(
          `return document.getElementById("pics-filename").textContent === "dense.png"`,
        );
        const before = cpuSeconds(app.pid);
        await app.click("#pics-run");
        // The recognition is under way once the application has worked for a few seconds.
        for (let t = 0; cpuSeconds(app.pid) - before < 3; t += 100) {
          if (t > 120_000) throw new Error("the recognition did not start");
          await sleep(100);
        }
        await app.click("#pics-cancel");
        await app.waitFor(
          `return document.getElementById("pics-status").textContent === "Stopped."`,
        );
        // Then the application falls idle: a second in which it uses a tenth of a second at most,
        // long before the page's recognition would have ended.
        const stopped = Date.now();
        for (let last = cpuSeconds(app.pid); ;) {
          await sleep(1000);
          const now = cpuSeconds(app.pid);
          if (now - last < 0.1) break;
          last = now;
          if (Date.now() - stopped > 20_000) throw new Error("the recognition went on after Stop");
        }

        await app.upload("#pics-file", join(PICTURES, "two_lines.png"));
        await app.waitFor(
          `return document.getElementById("pics-filename").textContent === "two_lines.png"`,
        );
        expect((await readAndTranslate()).map(([src]) => src)).toEqual([
          "Hello World Reading pictures",
        ]);
      } finally {
        rmSync(dir, { recursive: true, force: true });
      }
    },
  );

  it("names a picture it cannot open, as text", async () => {
    const name = '<img src=x onerror="window.__ran=1">.HEIC';
    await dropFile(app, "#pics-drop", join(PICTURES, "two_lines.jpg"), name);
    await app.waitFor(`return !document.getElementById("pics-error").hidden`);
    expect(await textOf("pics-error")).toBe(
      `"${name}" is a format this app cannot open (iPhones shoot HEIC by default). Export or share it as JPEG or PNG first.`,
    );
    expect(await app.execute(`return document.querySelectorAll("#pics-error img").length`)).toBe(0);
    expect(await app.execute(`return document.getElementById("pics-run").disabled`)).toBe(true);
    expect(await app.execute(ROWS)).toEqual([]);
    expect(await app.execute(`return window.__ran ?? null`)).toBe(null);
    await app.screenshot("pictures-unopenable");
  });
});
