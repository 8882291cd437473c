// The region picker page: shows the held screen capture dimmed over every display, lets the user
// drag one rectangle and sends it, as fractions of the canvas, for recognition. Escape cancels.
// The page picks at most once: after a pick or a cancel it ignores every further drag and key.
import type { Commands, RegionSelection } from "../desktop/commands";

/** A drag smaller than this (CSS pixels) on either side is no pick. */
export const MIN_DRAG = 4;
export const DIM = "rgba(0, 0, 0, 0.45)";
export const OUTLINE = "#4f8cff";

/** What the picker draws: the capture, once loaded. */
export interface PickerImage {
  src: string;
  readonly width: number;
  readonly height: number;
  onload: ((ev: Event) => void) | null;
  onerror: ((ev: Event | string) => void) | null;
}

export interface PickerDeps {
  win: Pick<Window, "innerWidth" | "innerHeight" | "addEventListener">;
  canvas: HTMLCanvasElement;
  newImage(): PickerImage;
  commands: Pick<Commands, "ocrGetScreen" | "ocrRegion" | "ocrCancel">;
}

interface Point {
  x: number;
  y: number;
}

/** The dragged rectangle in canvas pixels. */
export function selectionRect(start: Point, end: Point) {
  return {
    left: Math.min(start.x, end.x),
    top: Math.min(start.y, end.y),
    width: Math.abs(end.x - start.x),
    height: Math.abs(end.y - start.y),
  };
}

/** The picker's hint keeps this far (CSS pixels) above the bottom of its monitor. */
export const HINT_BOTTOM = 28;

/**
 * Where the hint's bottom centre goes, in the page's pixels, for the monitor under the pointer
 * that the native side names in the page's fragment ("#monitor=<x>,<y>,<width>,<height>", in the
 * picker window's pixels): centred on that monitor, HINT_BOTTOM above its bottom edge. It does
 * not depend on the window's size, which a window manager may still be settling. Null when the
 * fragment names no monitor, so the hint stays centred on the window.
 */
export function hintPlacement(hash: string): { left: number; bottom: number } | null {
  const m = /^#monitor=(-?\d+),(-?\d+),(\d+),(\d+)$/.exec(hash);
  if (!m) return null;
  const [x, y, w, h] = m.slice(1).map(Number) as [number, number, number, number];
  if (w === 0 || h === 0) return null;
  return { left: x + w / 2, bottom: y + h - HINT_BOTTOM };
}

/**
 * Starts the picker on the page: asks for the capture once (cancelling when there is none or it
 * cannot be shown) and wires the mouse and Escape. Resolves once the capture was asked for.
 */
export async function mountRegionPicker(deps: PickerDeps): Promise<void> {
  const { win, canvas, commands } = deps;
  const ctx = canvas.getContext("2d");
  const image = deps.newImage();
  let loaded = false;
  let dragging = false;
  let sent = false;
  let start: Point = { x: 0, y: 0 };
  let end: Point = { x: 0, y: 0 };

  const cancel = () => {
    if (sent) return;
    sent = true;
    void commands.ocrCancel().catch(() => undefined);
  };

  const redraw = () => {
    if (!loaded || !ctx) return;
    canvas.width = win.innerWidth;
    canvas.height = win.innerHeight;
    ctx.drawImage(image as CanvasImageSource, 0, 0, canvas.width, canvas.height);
    ctx.fillStyle = DIM;
    ctx.fillRect(0, 0, canvas.width, canvas.height);
    if (!dragging) return;
    const r = selectionRect(start, end);
    if (r.width === 0 || r.height === 0) return;
    const sx = image.width / canvas.width;
    const sy = image.height / canvas.height;
    ctx.drawImage(
      image as CanvasImageSource,
      r.left * sx,
      r.top * sy,
      r.width * sx,
      r.height * sy,
      r.left,
      r.top,
      r.width,
      r.height,
    );
    ctx.strokeStyle = OUTLINE;
    ctx.lineWidth = 1.5;
    ctx.strokeRect(r.left + 0.5, r.top + 0.5, r.width, r.height);
  };

  canvas.addEventListener("mousedown", (e) => {
    if (!loaded || sent) return;
    dragging = true;
    start = end = { x: e.clientX, y: e.clientY };
    redraw();
  });
  canvas.addEventListener("mousemove", (e) => {
    if (!dragging) return;
    end = { x: e.clientX, y: e.clientY };
    redraw();
  });
  canvas.addEventListener("mouseup", (e) => {
    if (!dragging || sent) return;
    dragging = false;
    end = { x: e.clientX, y: e.clientY };
    const r = selectionRect(start, end);
    if (r.width < MIN_DRAG || r.height < MIN_DRAG) {
      redraw();
      return;
    }
    sent = true;
    const selection: RegionSelection = {
      x: r.left / canvas.width,
      y: r.top / canvas.height,
      w: r.width / canvas.width,
      h: r.height / canvas.height,
    };
    // The outcome arrives in the main window as an event; this window is gone by then.
    void commands.ocrRegion(selection).catch(() => undefined);
  });
  win.addEventListener("keydown", (e) => {
    if (e.key === "Escape") cancel();
  });
  win.addEventListener("resize", redraw);

  image.onload = () => {
    loaded = true;
    redraw();
  };
  // A capture that cannot be shown cannot be picked from.
  image.onerror = cancel;
  let png: string;
  try {
    png = await commands.ocrGetScreen();
  } catch {
    cancel();
    return;
  }
  image.src = `data:image/png;base64,${png}`;
}
