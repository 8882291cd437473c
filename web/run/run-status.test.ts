// @vitest-environment happy-dom
import { beforeEach, describe, expect, it } from "vitest";
import type { SentenceStage } from "../pipeline/index";
import { renderRunStatus, renderStream, type RunPhase, type RunSnapshot } from "./run-status";

function snap(phase: RunPhase, stages: SentenceStage[], more: Partial<RunSnapshot> = {}) {
  const done = stages.filter((s) => s === "done").length;
  const open = stages.findIndex((s) => s !== "done");
  const snapshot: RunSnapshot = {
    phase,
    total: stages.length,
    done,
    stages,
    steps: stages.map(() => undefined),
    activeIndex: open < 0 ? null : open,
    fraction: stages.length ? done / stages.length : 0,
    etaMs: null,
    etaSource: null,
    elapsedMs: 12_000,
    quietMs: 0,
    loadMs: null,
    loadLabel: null,
    corrections: 0,
    ...more,
  };
  return snapshot;
}

const units = (n: number, stage: SentenceStage = "queued") =>
  Array.from({ length: n }, (): SentenceStage => stage);

const segs = (block: HTMLElement) => block.querySelector(":scope > .cm-run__segs");

describe("renderRunStatus", () => {
  let block: HTMLElement;
  beforeEach(() => {
    document.body.replaceChildren();
    block = document.createElement("div");
    document.body.append(block);
  });

  it("marks the block as a live status with the run's phase and fraction", () => {
    renderRunStatus(block, snap("translating", ["done", "drafting", "queued", "queued"]));
    expect(block.hidden).toBe(false);
    expect(block.classList.contains("cm-run")).toBe(true);
    expect(block.dataset.phase).toBe("translating");
    expect(block.getAttribute("role")).toBe("status");
    expect(block.getAttribute("aria-live")).toBe("polite");
    expect(block.style.getPropertyValue("--cm-run-fraction")).toBe("0.25");
    const head = block.firstElementChild!;
    expect(head.matches("div.cm-run__head")).toBe(true);
    expect(head.querySelector(".cm-run__dot")!.getAttribute("aria-hidden")).toBe("true");
    expect(head.querySelector(".cm-run__headline")!.textContent).toBe(
      "Translating sentence 2 of 4",
    );
    expect(head.querySelector(".cm-run__clock")!.textContent).toBe("12s");
    expect(head.nextElementSibling!.matches("p.cm-run__detail")).toBe(true);
    expect(head.nextElementSibling!.textContent).toBe("1 done");
  });

  it("draws one segment per unit up to 48 and one continuous bar above", () => {
    const stages = [...units(47), "done" as const];
    renderRunStatus(block, snap("translating", stages));
    const bar = segs(block)!;
    expect(bar.getAttribute("aria-hidden")).toBe("true");
    expect(bar.classList.contains("cm-run__segs--bar")).toBe(false);
    expect(bar.querySelectorAll(":scope > span.cm-run__seg")).toHaveLength(48);
    expect(bar.lastElementChild!.getAttribute("data-stage")).toBe("done");

    renderRunStatus(block, snap("translating", [...stages, "queued"]));
    expect(segs(block)).toBe(bar);
    expect(bar.classList.contains("cm-run__segs--bar")).toBe(true);
    expect(bar.children).toHaveLength(0);

    renderRunStatus(block, snap("translating", units(3, "drafting")));
    expect(bar.classList.contains("cm-run__segs--bar")).toBe(false);
    expect([...bar.children].map((s) => s.getAttribute("data-stage"))).toEqual(
      units(3, "drafting"),
    );
  });

  it.each<[RunPhase, boolean]>([
    ["planning", true],
    ["translating", true],
    ["finishing", true],
    ["stopped", true],
    ["loading", false],
    ["stopping", false],
    ["done", false],
    ["failed", false],
  ])("in phase %s shows the bar: %s", (phase, shown) => {
    renderRunStatus(block, snap("translating", units(3)));
    renderRunStatus(block, snap(phase, ["done", "done", "queued"]));
    expect(segs(block) !== null).toBe(shown);
  });

  it("leaves the bar out without units or when asked to", () => {
    renderRunStatus(block, snap("planning", []));
    expect(segs(block)).toBeNull();
    renderRunStatus(block, snap("translating", units(2)), { noBar: true });
    expect(segs(block)).toBeNull();
  });

  it("shows the clock only while the run works", () => {
    renderRunStatus(block, snap("finishing", units(2, "done")));
    expect(block.querySelector(".cm-run__clock")!.textContent).toBe("12s");
    renderRunStatus(block, snap("done", units(2, "done")));
    expect(block.querySelector(".cm-run__clock")!.textContent).toBe("");
    expect(block.querySelector(".cm-run__headline")!.textContent).toBe("Done · 2 sentences · 12s");
  });

  it("reuses its nodes from one redraw to the next", () => {
    const stages: SentenceStage[] = ["drafting", ...units(4)];
    renderRunStatus(block, snap("translating", stages, { elapsedMs: 1000 }));
    const head = block.firstElementChild!;
    const headline = head.querySelector(".cm-run__headline")!;
    const headlineText = headline.firstChild;
    const seg = segs(block)!.children[2];

    renderRunStatus(
      block,
      snap("translating", ["drafting", "drafting", ...units(3)], { elapsedMs: 2000 }),
    );
    expect(block.firstElementChild).toBe(head);
    expect(head.querySelector(".cm-run__headline")).toBe(headline);
    expect(segs(block)!.children[2]).toBe(seg);
    expect(segs(block)!.children[1]!.getAttribute("data-stage")).toBe("drafting");
    expect(head.querySelector(".cm-run__clock")!.textContent).toBe("2s");
    // Same headline: the very same text node stays.
    expect(headline.firstChild).toBe(headlineText);
  });

  it("adds the detail after the head and removes it when there is none", () => {
    renderRunStatus(block, snap("planning", units(2), { quietMs: 20_000 }));
    const detail = block.querySelector("p.cm-run__detail")!;
    expect(block.firstElementChild!.nextElementSibling).toBe(detail);
    expect(detail.textContent).toBe("still working — this can take a moment on this device");
    renderRunStatus(block, snap("planning", units(2)));
    expect(block.querySelector("p.cm-run__detail")).toBeNull();
    renderRunStatus(block, snap("planning", units(2), { quietMs: 25_000 }));
    expect(block.children[1]!.matches("p.cm-run__detail")).toBe(true);
    expect(block.lastElementChild!.matches(".cm-run__segs")).toBe(true);
  });

  it("moves the caller's actions into its head once", () => {
    const actions = document.createElement("div");
    const stop = document.createElement("button");
    actions.append(stop);
    document.body.append(actions);
    renderRunStatus(block, snap("translating", units(2)), { actions });
    renderRunStatus(block, snap("translating", units(2)), { actions });
    const head = block.querySelector(".cm-run__head")!;
    expect(actions.parentElement).toBe(head);
    expect(actions.classList.contains("cm-run__actions")).toBe(true);
    expect(head.querySelectorAll(".cm-run__actions")).toHaveLength(1);
  });

  it("hides and empties the block when idle", () => {
    renderRunStatus(block, snap("translating", units(2)));
    renderRunStatus(block, snap("idle", []));
    expect(block.hidden).toBe(true);
    expect(block.childNodes).toHaveLength(0);
    renderRunStatus(block, snap("planning", units(1)));
    expect(block.hidden).toBe(false);
    expect(block.querySelector(".cm-run__headline")!.textContent).toBe("Preparing 1 sentence");
  });
});

describe("renderStream", () => {
  let stream: HTMLElement;
  beforeEach(() => {
    document.body.replaceChildren();
    stream = document.createElement("div");
    document.body.append(stream);
  });

  const slots = () => [...stream.querySelectorAll(":scope > span.cm-slot")] as HTMLElement[];

  it("draws one slot per unit with its stage, text, caret or placeholder", () => {
    stream.append("stray text");
    renderStream(stream, {
      stages: ["done", "drafting", "checking", "queued"],
      texts: ["Hallo.", "Wie", "Gut?"],
      sources: ["Hello.", "How are you today?", "Good?", ""],
      dir: "ltr",
    });
    expect(stream.classList.contains("cm-stream")).toBe(true);
    expect(stream.getAttribute("dir")).toBe("ltr");
    expect(stream.getAttribute("aria-live")).toBe("polite");
    expect([...stream.childNodes].every((n) => n.nodeType === n.ELEMENT_NODE)).toBe(true);
    const s = slots();
    expect(s.map((x) => [x.dataset.stage, x.dataset.index])).toEqual([
      ["done", "0"],
      ["drafting", "1"],
      ["checking", "2"],
      ["queued", "3"],
    ]);
    expect(s.map((x) => x.textContent)).toEqual(["Hallo. ", "Wie ", "Gut? ", ""]);
    expect(s[1]!.querySelector(".cm-caret")!.getAttribute("aria-hidden")).toBe("true");
    expect(s[0]!.querySelector(".cm-caret")).toBeNull();
    expect(s[2]!.querySelector(".cm-caret")).toBeNull();
    // The empty source is the shortest possible placeholder.
    expect(
      s[3]!.querySelector<HTMLElement>(".cm-skeleton")!.style.getPropertyValue("--cm-slot-w"),
    ).toBe("18%");
  });

  it.each([
    { sources: ["ab", "abcdefghij"], widths: ["20%", "100%"] },
    { sources: ["a", "abcdefghij"], widths: ["18%", "100%"] },
    { sources: ["abc", "abcd"], widths: ["75%", "100%"] },
    { sources: undefined, widths: ["60%", "60%"] },
  ])("sizes placeholders to their source: $sources", ({ sources, widths }) => {
    renderStream(stream, {
      stages: ["queued", "drafting"],
      texts: [],
      ...(sources ? { sources } : {}),
    });
    expect(
      slots().map((s) =>
        s.querySelector<HTMLElement>(".cm-skeleton")!.style.getPropertyValue("--cm-slot-w"),
      ),
    ).toEqual(widths);
  });

  it("hands only finished units with a text to renderDone, and falls back to plain text", () => {
    const asked: number[] = [];
    const renderDone = (index: number, text: string) => {
      asked.push(index);
      if (index === 2) return null;
      const b = document.createElement("b");
      b.textContent = text;
      return b;
    };
    renderStream(stream, {
      stages: ["done", "drafting", "done", "done"],
      texts: ["Eins.", "Zw", "Drei."],
      renderDone,
      separator: "|",
    });
    expect(asked).toEqual([0, 2]);
    const s = slots();
    expect(s[0]!.firstElementChild!.localName).toBe("b");
    expect(s[2]!.innerHTML).toBe("Drei.|");
    expect(s[3]!.querySelector(".cm-skeleton")).not.toBeNull();
    expect(s[3]!.textContent).toBe("");
  });

  it("puts engine text in as text, never as markup", () => {
    renderStream(stream, { stages: ["drafting"], texts: ['<img src=x onerror="alert(1)">'] });
    expect(stream.querySelector("img")).toBeNull();
    expect(slots()[0]!.textContent).toBe('<img src=x onerror="alert(1)">');
  });

  it("adds and removes slots at the end and keeps the rest", () => {
    renderStream(stream, { stages: ["done", "queued"], texts: ["A."] });
    const [first] = slots();
    renderStream(stream, { stages: ["done", "done", "queued"], texts: ["A.", "B."] });
    expect(slots()[0]).toBe(first);
    expect(slots().map((s) => s.textContent)).toEqual(["A. ", "B. ", ""]);
    renderStream(stream, { stages: ["done"], texts: ["A."] });
    expect(slots()).toEqual([first]);
    // The last slot ends without a separator.
    expect(first!.textContent).toBe("A.");
  });

  it("keeps only finished units once a run has ended unfinished", () => {
    const content = {
      stages: ["done", "drafting", "done", "queued"] as SentenceStage[],
      texts: ["Eins.", "Zw", "Drei."],
    };
    renderStream(stream, content);
    renderStream(stream, { ...content, ended: true });
    const s = slots();
    expect(s.map((x) => x.textContent)).toEqual(["Eins. ", "", "Drei. ", ""]);
    expect(stream.querySelector(".cm-skeleton, .cm-caret")).toBeNull();
  });

  it("rewrites only the slots that changed, so focus and nodes survive a redraw", () => {
    const renderDone = (_index: number, text: string) => {
      const span = document.createElement("span");
      span.tabIndex = 0;
      span.textContent = text;
      return span;
    };
    const content = (partial: string) => ({
      stages: ["done", "drafting", "queued"] as SentenceStage[],
      texts: ["Fertig.", partial],
      sources: ["Done.", "Next one.", "Last."],
      renderDone,
    });
    renderStream(stream, content("Nä"));
    const sentence = slots()[0]!.firstElementChild as HTMLElement;
    const skeleton = slots()[2]!.firstElementChild;
    sentence.focus();
    expect(document.activeElement).toBe(sentence);

    renderStream(stream, content("Nä"));
    renderStream(stream, content("Nächs"));
    expect(slots()[0]!.firstElementChild).toBe(sentence);
    expect(slots()[2]!.firstElementChild).toBe(skeleton);
    expect(document.activeElement).toBe(sentence);
    expect(slots()[1]!.textContent).toBe("Nächs ");

    // Another renderDone (a new run's panel) redraws the finished units with it.
    renderStream(stream, {
      ...content("Nächs"),
      renderDone: (_i: number, t: string) => (t.length ? renderDone(0, t) : null),
    });
    expect(slots()[0]!.firstElementChild).not.toBe(sentence);
  });
});
