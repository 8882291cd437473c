// Screen capture as a person uses it: Control+Shift+S over a desktop of two displays, the
// region picker showing what was on the screen, Escape, and a drag over another program's
// picture of text whose words end up in the Translate tab.
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { closeWindows, geometryOf, pressKeys } from "./desktop-session";
import { startApp, type AppHandle } from "./harness";
import {
  pressAndMove,
  releasePointer,
  showPicture,
  splitScreen,
  windowsTitled,
  type Helper,
} from "./screen";
import { standInEngine } from "./stand-in";

const PICKER = "Select a region";
const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

// The picture ("Hello World" over "Reading pictures", 360 × 100) straddles the border of the
// two displays at x = 1000, so its words are only whole on the stitched canvas.
const PICTURE = { x: 820, y: 300, width: 360, height: 100 };
const FIXTURE = join(process.cwd(), "tests/support/fixtures/ocr/two_lines.png");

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

  it("opens over both displays showing the screen, and Escape brings the main window back", async () => {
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
    await app.screenshot("screen-capture-picker");

    await pressKeys("Escape");
    await until("the picker to close", async () => (await windowsTitled(PICKER)).length === 0);
    await app.switchTo(main);
    await until("the main window", async () => (await windowsTitled("Pelundra")).length === 1);
    expect(await app.execute(`return document.getElementById("input").value`)).toBe("");
  });

  it("puts the text of a dragged region into the Translate tab", { timeout: 120_000 }, async () => {
    await openPicker();
    await pressAndMove(
      PICTURE.x - 10,
      PICTURE.y - 10,
      PICTURE.x + PICTURE.width + 10,
      PICTURE.y + PICTURE.height + 10,
    );
    await app.screenshot("screen-capture-selection");
    await releasePointer();
    await until("the picker to close", async () => (await windowsTitled(PICKER)).length === 0);
    await app.switchTo(main);
    // The text, or the error line's reason when recognition went wrong.
    const text = await app.waitFor<string>(
      `return document.getElementById("input").value || document.getElementById("error").textContent`,
      60_000,
    );
    expect(text).toMatch(/Hello World/);
    expect(text).toMatch(/Reading pictures/);
    expect(await windowsTitled("Pelundra")).toHaveLength(1);
    await app.screenshot("screen-capture-text");
  });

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
});
