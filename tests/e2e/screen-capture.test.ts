// Screen capture as a person uses it: Control+Shift+S over a desktop of two displays, the
// region picker showing what was on the screen, Escape from the keyboard (with and without a
// window manager), and a drag over another program's picture of text whose words end up in the
// Translate tab.
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { closeWindows, geometryOf, pressKeys } from "./desktop-session";
import { startApp, type AppHandle } from "./harness";
import {
  movePointer,
  pressAndMove,
  releasePointer,
  showPicture,
  splitScreen,
  windowsTitled,
  type Helper,
} from "./screen";
import { standInEngine } from "./stand-in";
import {
  dragTitleBar,
  focusWindow,
  frameExtents,
  placeOf,
  screenPixel,
  startOpenbox,
} from "./window-manager";

const PICKER = "Select a region";
const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

// The picture ("Hello World" over "Reading pictures", 360 × 100) straddles the border of the
// two displays at x = 1000, so its words are only whole on the stitched canvas.
const PICTURE = { x: 820, y: 300, width: 360, height: 100 };
const FIXTURE = join(process.cwd(), "tests/support/fixtures/ocr/two_lines.png");
// Two more programs' pictures on the left and the right display: a notice, and a contact line
// that the screen-text clean-up takes for a page's footer.
const CLOSING = { x: 100, y: 600, width: 420, height: 60 };
const CLOSING_FIXTURE = join(process.cwd(), "tests/support/fixtures/ocr/closing.png");
const FOOTER = { x: 1200, y: 700, width: 560, height: 60 };
const FOOTER_FIXTURE = join(process.cwd(), "tests/support/fixtures/ocr/footer.png");

async function until<T>(
  what: string,
  probe: () => Promise<T | null | false>,
  timeoutMs = 15_000,
): Promise<T> {
  for (let t = 0; ; t += 100) {
    const value = await probe();
    if (value) return value;
    if (t > timeoutMs) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

describe("screen capture and the region picker", () => {
  const engine = standInEngine();
  const helpers: Helper[] = [];
  let app: AppHandle;
  let main = "";

  beforeAll(async () => {
    helpers.push(await splitScreen("1000x1080+0+0", "920x1080+1000+0*"));
    helpers.push(await showPicture(PICTURE.x, PICTURE.y, FIXTURE));
    helpers.push(await showPicture(CLOSING.x, CLOSING.y, CLOSING_FIXTURE));
    helpers.push(await showPicture(FOOTER.x, FOOTER.y, FOOTER_FIXTURE));
    // Each translation takes long enough for a second pick to come while it runs.
    writeFileSync(engine.model, "translate-ms=15000\n");
    app = await startApp({ env: engine.env });
    await app.waitFor(`return document.getElementById("main-ui").classList.contains("visible")`);
    main = (await app.windows())[0] ?? "";
  });
  afterAll(async () => {
    await app?.dispose();
    for (const h of helpers.reverse()) await h.stop();
    engine.remove();
  });

  // Opens the picker with the shortcut and switches the driver to its page, once the capture
  // is drawn on its canvas; returns the picker's X window.
  async function openPicker(): Promise<string> {
    await pressKeys("ctrl+shift+s");
    const [id] = await until("the picker window", async () => {
      const ids = await windowsTitled(PICKER);
      return ids.length > 0 ? ids : null;
    });
    await until("the picker page", async () => {
      for (const h of await app.windows()) {
        await app.switchTo(h);
        if ((await app.execute<string>("return document.title").catch(() => "")) === PICKER) {
          return true;
        }
      }
      return false;
    });
    await app.waitFor(`const c = document.getElementById("shot");
      return c.width > 0 && c.getContext("2d").getImageData(0, 0, 1, 1).data[3] === 255`);
    return id ?? "";
  }

  // The picker is on the screen as a person sees it: the other program's white picture shows
  // grey through the dimming.
  async function pickerOnScreen(): Promise<boolean> {
    const [r, g, b] = await screenPixel(PICTURE.x + 350, PICTURE.y + 5);
    return r === g && g === b && r > 120 && r < 160;
  }

  // Drags over a picture with the real pointer, its margin of screen around it (`whileDragging`
  // runs before the button is let go), until the picker has closed.
  async function pick(
    area: { x: number; y: number; width: number; height: number },
    whileDragging?: () => Promise<unknown>,
  ) {
    await openPicker();
    await pressAndMove(
      area.x - 10,
      area.y - 10,
      area.x + area.width + 10,
      area.y + area.height + 10,
    );
    await whileDragging?.();
    await releasePointer();
    await until("the picker to close", async () => (await windowsTitled(PICKER)).length === 0);
    await app.switchTo(main);
  }
  const INPUT = `return document.getElementById("input").value`;

  it("opens over both displays showing the screen, its hint on the display under the pointer", async () => {
    await movePointer(1500, 700);
    const picker = await openPicker();
    expect(await geometryOf(picker)).toEqual({ x: 0, y: 0, width: 1920, height: 1080 });
    // The main window left the screen before the photograph and stays away while picking.
    expect(await windowsTitled("Pelundra")).toEqual([]);
    // The picture of the other program shows through the dimming (its white as a grey), the
    // bare screen around it stays black.
    const shown = await app.execute<{ picture: number[]; around: number[]; hint: string }>(`
      const ctx = document.getElementById("shot").getContext("2d");
      const px = (x, y) => Array.from(ctx.getImageData(x, y, 1, 1).data);
      return { picture: px(${PICTURE.x + 350}, ${PICTURE.y + 5}), around: px(100, 900),
               hint: document.getElementById("hint").textContent };`);
    expect(shown.picture.slice(0, 3).every((c) => c > 120 && c < 160)).toBe(true);
    expect(shown.around).toEqual([0, 0, 0, 255]);
    expect(shown.hint).toBe("Drag to select the text to translate — Esc cancels");
    // Centred on the right display (1000 to 1920), not on the seam of the two at 960.
    const hint = await app.execute<{ centre: number; bottom: number }>(`
      const r = document.getElementById("hint").getBoundingClientRect();
      return { centre: Math.round(r.left + r.width / 2), bottom: Math.round(r.bottom) };`);
    expect(hint).toEqual({ centre: 1460, bottom: 1080 - 28 });
    // What the page drew reaches the screen.
    await until("the picker on the screen", pickerOnScreen);
    await app.screenshot("screen-capture-picker");

    await pressKeys("Escape");
    await until("the picker to close", async () => (await windowsTitled(PICKER)).length === 0);
    await app.switchTo(main);
    await until("the main window", async () => (await windowsTitled("Pelundra")).length === 1);
    expect(await app.execute(`return document.getElementById("input").value`)).toBe("");
  });

  it("puts the text of a dragged region into the Translate tab", { timeout: 120_000 }, async () => {
    // The main window was left on another tab: the text is shown on Translate all the same.
    await app.click("#tab-glossary");
    await pick(PICTURE, () => app.screenshot("screen-capture-selection"));
    // The text, or the error line's reason when recognition went wrong.
    const text = await app.waitFor<string>(
      `return document.getElementById("input").value || document.getElementById("error").textContent`,
      60_000,
    );
    expect(text).toMatch(/Hello World/);
    expect(text).toMatch(/Reading pictures/);
    expect(await windowsTitled("Pelundra")).toHaveLength(1);
    expect(await app.execute(`return document.getElementById("view-translate").hidden`)).toBe(
      false,
    );
    await app.screenshot("screen-capture-text");
  });

  it(
    "translates a second pick in place of the first pick's translation still running",
    { timeout: 180_000 },
    async () => {
      await pick(PICTURE);
      await app.waitFor(
        `return /Hello World/.test(document.getElementById("input").value)`,
        60_000,
      );
      // The first pick's translation is under way when the second region is picked.
      await app.waitFor(`return !document.getElementById("stop").hidden`);
      await pick(CLOSING);
      await app.waitFor(
        `return /Closing time/.test(document.getElementById("input").value)`,
        60_000,
      );
      const outcome = await app.waitFor<{ status: string; result: string }>(
        `const status = document.getElementById("run-status").textContent;
         return /^Done/.test(status) && document.getElementById("stop").hidden &&
           { status, result: document.getElementById("result").textContent };`,
        120_000,
      );
      expect(await app.execute(INPUT)).toBe("Closing time is six.");
      expect(outcome.result).toMatch(/\] Closing time is six\./);
      expect(outcome.result).not.toMatch(/Hello|Reading/);
      await app.screenshot("screen-capture-second-pick");
    },
  );

  it(
    "says so when the screen-text clean-up leaves nothing of a pick",
    { timeout: 120_000 },
    async () => {
      const before = await app.execute<string>(INPUT);
      await pick(FOOTER);
      expect(
        await app.waitFor<string>(`return document.getElementById("error").textContent`, 60_000),
      ).toBe("No text was recognized in that region");
      expect(await app.execute(INPUT)).toBe(before);
      expect(await app.execute(`return document.getElementById("view-translate").hidden`)).toBe(
        false,
      );
    },
  );

  it("closing the picker cancels; a second press only brings an open picker forward", async () => {
    await openPicker();
    // A window manager's close (the main window is hidden, so only the picker gets it).
    expect(await closeWindows(app.pid)).toBe(1);
    await until("the picker to close", async () => (await windowsTitled(PICKER)).length === 0);
    await until("the main window", async () => (await windowsTitled("Pelundra")).length === 1);

    // The capture is over: the next press takes a new one, and a further press only focuses it.
    const picker = await openPicker();
    await pressKeys("ctrl+shift+s");
    await sleep(500);
    expect(await windowsTitled(PICKER)).toEqual([picker]);
    await pressKeys("Escape");
    await until("the picker to close", async () => (await windowsTitled(PICKER)).length === 0);
    await app.switchTo(main);
  });

  // The keyboard's Escape through the X server, as soon as the picker shows and without a click
  // or a switch of windows first, while another program had the keyboard before the shortcut.
  // The window manager goes last: it stays out of the other cases.
  it.each([
    ["without a window manager", false],
    ["under openbox", true],
  ])("Escape from the keyboard closes a picker just shown, %s", async (_, withManager) => {
    const manager = withManager ? await startOpenbox() : null;
    try {
      // Asked until it answers: the search once came back empty right after the picker and the
      // main window had come and gone, and the keys then went to no window.
      const [viewer] = await until("the picture viewer", async () => {
        const ids = await windowsTitled("Picture viewer");
        return ids.length > 0 ? ids : null;
      });
      for (let round = 1; round <= 3; round++) {
        // The person was working in the other program: it has the keyboard when they press.
        await focusWindow(viewer ?? "", withManager);
        await pressKeys("ctrl+shift+s");
        // The main window, which covers the picture, leaves first.
        await until(
          "the main window to go",
          async () => (await windowsTitled("Pelundra")).length === 0,
        );
        await until(`the picker on the screen (round ${round})`, pickerOnScreen);
        await pressKeys("Escape");
        await until(
          `the picker to close on Escape (round ${round})`,
          async () => (await windowsTitled(PICKER)).length === 0,
          5_000,
        );
        await until("the main window", async () => (await windowsTitled("Pelundra")).length === 1);
      }
    } finally {
      await manager?.stop();
    }
  });

  // A window manager frames the main window; hiding it for the photograph and showing it again
  // must put the frame back where it stood, pick after pick.
  it(
    "brings the main window back where it was after each pick, under openbox",
    { timeout: 120_000 },
    async () => {
      const manager = await startOpenbox();
      try {
        const [id] = await until("the main window", async () => {
          const ids = await windowsTitled("Pelundra");
          return ids.length === 1 ? ids : null;
        });
        // Once openbox has framed the window, the person moves it to where they want it.
        const frame = await until("the main window's frame", () => frameExtents(id ?? ""));
        const placed = await placeOf(id ?? "");
        // Lower on the left display (openbox keeps a window that fits on one display on it).
        const to = { x: 12, y: 150 };
        await dragTitleBar(placed, frame[2] ?? 0, 300, to.x - placed.x, to.y - placed.y);
        await until("the main window moved", async () => {
          const now = await placeOf(id ?? "");
          return now.x === to.x && now.y === to.y;
        });
        const before = to;
        for (let round = 1; round <= 3; round++) {
          await pick(PICTURE);
          await until(
            "the main window",
            async () => (await windowsTitled("Pelundra")).length === 1,
          );
          let after = before;
          await until(`the main window where it was (round ${round})`, async () => {
            after = await placeOf(id ?? "");
            return after.x === before.x && after.y === before.y;
          }).catch(() => undefined);
          expect(after, `after pick ${round}`).toEqual(before);
        }
        await app.switchTo(main);
      } finally {
        await manager.stop();
      }
    },
  );
});
