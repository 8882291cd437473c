// The live terms panel in the Translate tab, open under a finished translation with its note and
// the "already translated" prompt: at the window's default size and at 800 × 600 the result
// stays readable and every control of the panel can be reached, nothing covering another.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startApp, type AppHandle } from "./harness";
import { standInEngine } from "./stand-in";

const SOURCE =
  "The cat sleeps on the mat. The cat eats its dinner. The cat runs through the garden. " +
  "The cat climbs the old tree. The cat watches the birds. The cat comes home at night.";

interface Box {
  top: number;
  bottom: number;
  left: number;
  right: number;
}

interface Layout {
  viewport: { width: number; height: number };
  resultLines: number;
  panel: Box;
  result: Box;
  chip: Box;
  controls: { name: string; box: Box; hit: boolean }[];
}

// Where things are once each control is scrolled into view as a user would scroll to it: a
// control counts as reachable when the point at its centre is the control itself.
const LAYOUT = `
  const box = (el) => { const r = el.getBoundingClientRect();
    return { top: r.top, bottom: r.bottom, left: r.left, right: r.right }; };
  const result = document.getElementById("result");
  const panel = document.getElementById("live-terms");
  const controls = [...panel.querySelectorAll("button, input")].filter((c) => c.offsetParent);
  const seen = controls.map((c) => {
    c.scrollIntoView({ block: "nearest" });
    const b = box(c);
    const at = document.elementFromPoint((b.left + b.right) / 2, (b.top + b.bottom) / 2);
    return { name: c.textContent || c.getAttribute("aria-label"), box: b, hit: at === c || c.contains(at) };
  });
  result.scrollIntoView({ block: "nearest" });
  const line = parseFloat(getComputedStyle(result).lineHeight);
  return {
    viewport: { width: innerWidth, height: innerHeight },
    resultLines: Math.floor(result.clientHeight / line),
    panel: box(panel), result: box(result), chip: box(document.getElementById("chip")),
    controls: seen,
  };`;

const overlap = (a: Box, b: Box) =>
  a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;

describe("the live terms panel on the Translate tab", () => {
  const engine = standInEngine();
  let app: AppHandle;

  beforeAll(async () => {
    app = await startApp({ env: engine.env });
    await app.waitFor(`return document.getElementById("main-ui").classList.contains("visible")`);
  });
  afterAll(async () => {
    await app?.dispose();
    engine.remove();
  });

  it.each([
    ["the default size", 0, 0],
    ["800 × 600", 800, 600],
  ])("keeps the result readable and every control reachable at %s", async (name, w, h) => {
    if (w > 0) await app.setWindowRect(w, h);
    await app.execute(`document.getElementById("input").value = ""`);
    await app.type("#input", SOURCE);
    await app.click("#translate");
    await app.waitFor(
      `return document.querySelectorAll("#result .lt-sentence").length === 6 &&
        !document.getElementById("translate").disabled`,
      30_000,
    );
    await app.click("#result .lt-sentence");
    await app.type('#live-terms input[aria-label="Term in the source language"]', "cat");
    await app.type('#live-terms input[aria-label="Preferred translation for the term"]', "gato");
    await app.click("#live-terms .lt-form .cm-btn--primary");
    await app.waitFor(`return !document.querySelector("#live-terms .lt-retro").hidden &&
      document.querySelector("#live-terms .cm-note").textContent !== ""`);
    // Both notes in view, as a user scrolls down to read them.
    await app.execute(
      `document.querySelector("#live-terms .lt-retro").scrollIntoView({ block: "nearest" })`,
    );
    await app.screenshot(`live-terms-${w > 0 ? `${w}x${h}` : "default"}`);

    const layout = await app.execute<Layout>(LAYOUT);
    if (w > 0) expect(layout.viewport).toEqual({ width: w, height: h });
    expect(layout.resultLines, name).toBeGreaterThanOrEqual(3);
    expect(overlap(layout.panel, layout.result), "panel over the result").toBe(false);
    expect(overlap(layout.panel, layout.chip), "panel over the chip").toBe(false);
    expect(
      layout.controls.filter((c) => !c.hit).map((c) => c.name),
      "controls that cannot be reached",
    ).toEqual([]);
    await app.click("#live-terms .lt-head button");
  });
});
