// @vitest-environment happy-dom
import { beforeEach, describe, expect, it, vi } from "vitest";
import { DIM, hintPlacement, mountRegionPicker, OUTLINE, type PickerImage } from "./region-picker";

// A 2:1 capture twice the window's size, so source rectangles differ from canvas ones.
const WIN = { w: 1000, h: 500 };
const SHOT = { w: 2000, h: 1000 };

class FakeImage implements PickerImage {
  width = SHOT.w;
  height = SHOT.h;
  onload: ((ev: Event) => void) | null = null;
  onerror: ((ev: Event | string) => void) | null = null;
  private source = "";
  constructor(private readonly broken = false) {}
  get src() {
    return this.source;
  }
  set src(v: string) {
    this.source = v;
    queueMicrotask(() =>
      this.broken ? this.onerror?.(new Event("error")) : this.onload?.(new Event("load")),
    );
  }
}

function setup(opts: { screen?: () => Promise<string>; broken?: boolean } = {}) {
  const calls: unknown[][] = [];
  const ctx = new Proxy(
    {},
    {
      get:
        (_, name: string) =>
        (...args: unknown[]) =>
          calls.push([name, ...args]),
      set: (_, name: string, value: unknown) => {
        calls.push([`set ${name}`, value]);
        return true;
      },
    },
  );
  const canvas = document.createElement("canvas");
  canvas.getContext = (() => ctx) as unknown as HTMLCanvasElement["getContext"];
  document.body.replaceChildren(canvas);
  const win = Object.assign(new EventTarget(), { innerWidth: WIN.w, innerHeight: WIN.h });
  const image = new FakeImage(opts.broken);
  const commands = {
    ocrGetScreen: vi.fn(opts.screen ?? (() => Promise.resolve("iVBORw0KGgo="))),
    ocrRegion: vi.fn(() => Promise.resolve(null)),
    ocrCancel: vi.fn(() => Promise.resolve(null)),
  };
  const mounted = mountRegionPicker({ win, canvas, newImage: () => image, commands });
  const mouse = (type: string, x: number, y: number) =>
    canvas.dispatchEvent(new MouseEvent(type, { clientX: x, clientY: y, bubbles: true }));
  const drag = (x0: number, y0: number, x1: number, y1: number) => {
    mouse("mousedown", x0, y0);
    mouse("mousemove", (x0 + x1) / 2, (y0 + y1) / 2);
    mouse("mousemove", x1, y1);
    mouse("mouseup", x1, y1);
  };
  const escape = () => win.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }));
  // Resolves once the capture has been asked for and the image has loaded.
  const ready = async () => {
    await mounted;
    await new Promise((r) => setTimeout(r, 0));
  };
  return { calls, canvas, image, commands, drag, escape, mouse, ready };
}

beforeEach(() => {
  document.body.replaceChildren();
});

describe("region picker", () => {
  it("shows the capture dimmed at the window's size, read once as a PNG data address", async () => {
    const p = setup();
    await p.ready();
    expect(p.commands.ocrGetScreen).toHaveBeenCalledTimes(1);
    expect(p.image.src).toBe("data:image/png;base64,iVBORw0KGgo=");
    expect([p.canvas.width, p.canvas.height]).toEqual([WIN.w, WIN.h]);
    expect(p.calls).toEqual([
      ["drawImage", p.image, 0, 0, WIN.w, WIN.h],
      ["set fillStyle", DIM],
      ["fillRect", 0, 0, WIN.w, WIN.h],
    ]);
  });

  it("draws the dragged area undimmed from the matching part of the capture", async () => {
    const p = setup();
    await p.ready();
    p.calls.length = 0;
    // Dragged up and to the left: the rectangle is the same as the other way round.
    p.mouse("mousedown", 300, 200);
    p.mouse("mousemove", 100, 50);
    expect(p.calls.slice(-4)).toEqual([
      ["drawImage", p.image, 200, 100, 400, 300, 100, 50, 200, 150],
      ["set strokeStyle", OUTLINE],
      ["set lineWidth", 1.5],
      ["strokeRect", 100.5, 50.5, 200, 150],
    ]);
  });

  it("sends a drag of at least 4 × 4 pixels as fractions of the canvas, and nothing smaller", async () => {
    const cases: { drag: [number, number, number, number]; sent: unknown }[] = [
      { drag: [100, 50, 300, 150], sent: { x: 0.1, y: 0.1, w: 0.2, h: 0.2 } },
      { drag: [300, 150, 100, 50], sent: { x: 0.1, y: 0.1, w: 0.2, h: 0.2 } },
      { drag: [10, 10, 14, 14], sent: { x: 0.01, y: 0.02, w: 0.004, h: 0.008 } },
      { drag: [10, 10, 13, 60], sent: null },
      { drag: [10, 10, 60, 13], sent: null },
      { drag: [10, 10, 10, 10], sent: null },
    ];
    for (const c of cases) {
      const p = setup();
      await p.ready();
      p.calls.length = 0;
      p.drag(...c.drag);
      if (c.sent === null) {
        expect(p.commands.ocrRegion).not.toHaveBeenCalled();
        // The rejected drag leaves the dimmed capture without a selection.
        expect(p.calls.slice(-3)).toEqual([
          ["drawImage", p.image, 0, 0, WIN.w, WIN.h],
          ["set fillStyle", DIM],
          ["fillRect", 0, 0, WIN.w, WIN.h],
        ]);
      } else {
        expect(p.commands.ocrRegion.mock.calls).toEqual([[c.sent]]);
      }
    }
  });

  it("picks once: after a pick neither a drag nor Escape sends anything", async () => {
    const p = setup();
    await p.ready();
    p.drag(10, 10, 13, 60); // too small: a new drag is still welcome
    p.drag(100, 100, 200, 200);
    p.drag(300, 300, 400, 400);
    p.escape();
    expect(p.commands.ocrRegion).toHaveBeenCalledTimes(1);
    expect(p.commands.ocrCancel).not.toHaveBeenCalled();
  });

  it("cancels once on Escape, and then ignores drags", async () => {
    const p = setup();
    await p.ready();
    p.escape();
    p.escape();
    p.drag(100, 100, 200, 200);
    expect(p.commands.ocrCancel).toHaveBeenCalledTimes(1);
    expect(p.commands.ocrRegion).not.toHaveBeenCalled();
  });

  it("ignores a drag before the capture has loaded", async () => {
    let answer: (png: string) => void = () => undefined;
    const p = setup({ screen: () => new Promise<string>((r) => (answer = r)) });
    p.drag(100, 100, 200, 200);
    expect(p.commands.ocrRegion).not.toHaveBeenCalled();
    answer("AAAA");
    await p.ready();
    p.drag(100, 100, 200, 200);
    expect(p.commands.ocrRegion).toHaveBeenCalledTimes(1);
  });

  it("cancels when there is no capture to show", async () => {
    for (const p of [
      setup({ screen: () => Promise.reject("no screen capture in progress") }),
      setup({ broken: true }),
    ]) {
      await p.ready();
      expect(p.commands.ocrCancel).toHaveBeenCalledTimes(1);
      p.escape();
      expect(p.commands.ocrCancel).toHaveBeenCalledTimes(1);
    }
  });
});

describe("hintPlacement", () => {
  it.each([
    // Two displays of 1000 and 920 pixels in a 1920 × 1080 picker.
    ["the left display", "#monitor=0,0,1000,1080", { left: 500, bottom: 1052 }],
    ["the right display", "#monitor=1000,0,920,1080", { left: 1460, bottom: 1052 }],
    // A shorter display: the hint sits above its own bottom edge, not the window's.
    ["a shorter display", "#monitor=1920,0,1280,720", { left: 2560, bottom: 692 }],
    ["no monitor named", "", null],
    ["an empty monitor", "#monitor=0,0,0,1080", null],
    ["something else", "#monitor=a,b,c,d", null],
  ])("on %s", (_, hash, want) => {
    expect(hintPlacement(hash)).toEqual(want);
  });
});
