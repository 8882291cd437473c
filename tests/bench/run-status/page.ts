// Runs inside the application's main page: times one redraw of a long run's display against
// drawing the same display from nothing, which is what a renderer without reuse does every second.
import { openLiveTerms } from "../../../web/run/live-terms";
import {
  RunTracker,
  renderRunStatus,
  renderStream,
  type StreamContent,
} from "../../../web/run/run-status";

export interface Timings {
  slots: number;
  unchangedMs: number;
  tokenMs: number;
  tokenScriptMs: number;
  finishedMs: number;
  rebuildMs: number;
}

const BATCH = 10;

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid]! : (sorted[mid - 1]! + sorted[mid]!) / 2;
}

export function measure(root: HTMLElement, slots: number, rounds: number): Timings {
  const doc = root.ownerDocument;
  const status = doc.createElement("div");
  const result = doc.createElement("div");
  result.contentEditable = "true";
  const terms = doc.createElement("section");
  root.replaceChildren(status, result, terms);

  const sources = Array.from({ length: slots }, (_, i) => `Source sentence ${i} of the document.`);
  const texts: (string | undefined)[] = [];
  const tracker = new RunTracker();
  tracker.start(slots);
  const panel = openLiveTerms([], { panel: terms, total: slots });
  let next = Math.floor(slots / 2);
  const finish = (i: number) => {
    texts[i] = `Übersetzter Satz ${i} des Dokuments.`;
    tracker.observe({ kind: "stage", index: i, stage: "done" });
  };
  for (let i = 0; i < next; i++) finish(i);
  tracker.observe({ kind: "stage", index: next, stage: "drafting" });
  texts[next] = "Übersetz";

  const content = (): StreamContent => {
    const snap = tracker.snapshot();
    return { stages: snap.stages, texts, sources, renderDone: panel.renderDone };
  };
  // One tick of the display: the status block and the stream, then layout, as the page paints.
  let layout = true;
  const redraw = () => {
    renderRunStatus(status, tracker.snapshot(), { firstRun: false });
    renderStream(result, content());
    if (layout) void root.getBoundingClientRect().height;
  };
  // The page's clock is coarse (whole milliseconds here), so each sample times a batch of
  // redraws; the change made before each redraw is a few array writes and costs next to nothing.
  const time = (before: () => void) => {
    const samples: number[] = [];
    for (let r = 0; r < rounds; r++) {
      const t0 = performance.now();
      for (let b = 0; b < BATCH; b++) {
        before();
        redraw();
      }
      samples.push((performance.now() - t0) / BATCH);
    }
    return median(samples);
  };

  redraw();
  const unchangedMs = time(() => {});
  let token = 0;
  const tokenMs = time(() => {
    texts[next] = `Übersetz${"t".repeat(++token % 7)}`;
  });
  // The same without the layout that follows: what the renderers' own script costs.
  layout = false;
  const tokenScriptMs = time(() => {
    texts[next] = `Übersetz${"t".repeat(++token % 7)}`;
  });
  layout = true;
  void root.getBoundingClientRect().height;
  const finishedMs = time(() => {
    finish(next);
    next++;
    tracker.observe({ kind: "stage", index: next, stage: "drafting" });
    texts[next] = "Über";
  });
  const rebuildMs = time(() => {
    status.replaceChildren();
    result.replaceChildren();
  });
  return { slots, unchangedMs, tokenMs, tokenScriptMs, finishedMs, rebuildMs };
}
