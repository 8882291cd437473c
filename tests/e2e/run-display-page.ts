// Bundled into the main page by the run display suite: lays out the run display the way the
// Translate tab does (status block with a Stop button, an editable result holding the sentence
// stream, the live terms panel outside it, a one-second redraw) and lets the test feed it the
// pipeline's events.
import type { RunStatusEvent } from "../../web/pipeline/index";
import { openLiveTerms } from "../../web/run/live-terms";
import { RunTracker, renderRunStatus, renderStream } from "../../web/run/run-status";
import { countTerm, replaceTerm } from "../../web/glossary/term-match";
import { TERM_CASES } from "../../web/glossary/term-match.cases";

export { TERM_CASES, countTerm, replaceTerm };

export function mount(root: HTMLElement, sources: string[]) {
  const doc = root.ownerDocument;
  const status = doc.createElement("div");
  status.id = "run";
  const result = doc.createElement("div");
  result.id = "result";
  result.contentEditable = "true";
  const terms = doc.createElement("section");
  terms.id = "terms";
  const actions = doc.createElement("div");
  const stop = doc.createElement("button");
  stop.className = "cm-btn cm-btn--sm";
  stop.textContent = "Stop";
  actions.append(stop);
  root.replaceChildren(status, result, terms);

  const tracker = new RunTracker();
  const texts: (string | undefined)[] = [];
  let redraws = 0;
  const panel = openLiveTerms([], {
    panel: terms,
    total: sources.length,
    onRetro: () => {
      panel.rows.forEach((row, i) => {
        if (row) texts[i] = row.text;
      });
      draw();
    },
  });

  function draw(): void {
    redraws++;
    const snap = tracker.snapshot();
    renderRunStatus(status, snap, { unit: "sentence", firstRun: false, actions });
    renderStream(result, {
      stages: snap.stages,
      texts,
      sources,
      renderDone: panel.renderDone,
    });
  }

  stop.addEventListener("click", () => tracker.requestStop());
  tracker.subscribe(draw);
  const timer = setInterval(draw, 1000);

  return {
    tracker,
    panel,
    redraws: () => redraws,
    start: () => tracker.start(sources.length),
    event: (e: RunStatusEvent) => tracker.observe(e),
    /** A streamed partial draft or a finished unit's text. */
    text: (index: number, text: string) => {
      texts[index] = text;
      draw();
    },
    finished: (index: number, text: string) => {
      texts[index] = text;
      panel.observe({
        index,
        source: sources[index]!,
        text,
        engine: "pl1",
        fromCache: false,
        warnings: [],
      });
      tracker.observe({ kind: "stage", index, stage: "done" });
    },
    stop: () => clearInterval(timer),
  };
}
