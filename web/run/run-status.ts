// The run display: the status block with its segment bar and the sentence-by-sentence stream.
// Both renderers draw only into the element they are given and reuse what they drew before, so a
// one-second redraw leaves focus, selections and unchanged nodes alone.

import type { SentenceStage } from "../pipeline/index";
import { el, setText } from "../ui/dom";
import { childWithClass, setAttr } from "./redraw";
import { describeRun, formatClock, type RunStatusOptions } from "./run-copy";
import { MAX_RUN_SEGMENTS, type RunPhase, type RunSnapshot } from "./run-tracker";

export {
  MAX_RUN_SEGMENTS,
  QUIET_NOTICE_MS,
  RATE_MIN_SAMPLES,
  RATE_WINDOW,
  RateEstimator,
  RunTracker,
  SLOW_LOAD_MS,
  STAGE_WEIGHTS,
  isActivePhase,
  monotonicNow,
  type RunListener,
  type RunPhase,
  type RunSnapshot,
  type RunTrackerOptions,
} from "./run-tracker";
export {
  CHECKING_VERBS,
  describeRun,
  etaWords,
  formatClock,
  stillWorkingText,
  type RunCopy,
  type RunStatusOptions,
} from "./run-copy";

const CLOCK_PHASES: ReadonlySet<RunPhase> = new Set(["planning", "translating", "finishing"]);
const BAR_PHASES: ReadonlySet<RunPhase> = new Set([
  "planning",
  "translating",
  "finishing",
  "stopped",
]);

/** Draws the status block of a run into `element`; phase idle hides and empties it. */
export function renderRunStatus(
  element: HTMLElement,
  snapshot: RunSnapshot,
  options: RunStatusOptions = {},
): void {
  if (snapshot.phase === "idle") {
    element.hidden = true;
    element.replaceChildren();
    return;
  }
  element.hidden = false;
  element.classList.add("cm-run");
  setAttr(element, "data-phase", snapshot.phase);
  setAttr(element, "role", "status");
  setAttr(element, "aria-live", "polite");
  element.style.setProperty("--cm-run-fraction", String(snapshot.fraction));

  const copy = describeRun(snapshot, options);
  const head = statusHead(element);
  setText(head.querySelector(".cm-run__headline")!, copy.headline);
  setText(
    head.querySelector(".cm-run__clock")!,
    CLOCK_PHASES.has(snapshot.phase) ? formatClock(snapshot.elapsedMs) : "",
  );
  const actions = options.actions;
  if (actions && actions.parentElement !== head) {
    actions.classList.add("cm-run__actions");
    head.append(actions);
  }

  let detail = childWithClass(element, "p", "cm-run__detail");
  if (copy.detail !== null) {
    if (!detail) detail = el("p", { class: "cm-run__detail" });
    if (head.nextElementSibling !== detail) head.after(detail);
    setText(detail, copy.detail);
  } else {
    detail?.remove();
  }

  const showBar = !options.noBar && snapshot.total > 0 && BAR_PHASES.has(snapshot.phase);
  let bar = childWithClass(element, "div", "cm-run__segs");
  if (!showBar) {
    bar?.remove();
    return;
  }
  if (!bar) {
    bar = el("div", { class: "cm-run__segs", "aria-hidden": "true" });
    element.append(bar);
  }
  drawSegments(bar, snapshot.stages);
}

function statusHead(element: HTMLElement): Element {
  const found = childWithClass(element, "div", "cm-run__head");
  if (found) return found;
  const head = el(
    "div",
    { class: "cm-run__head" },
    el("span", { class: "cm-run__dot", "aria-hidden": "true" }),
    el("span", { class: "cm-run__headline" }),
    el("span", { class: "cm-run__clock" }),
  );
  element.prepend(head);
  return head;
}

function drawSegments(bar: Element, stages: readonly SentenceStage[]): void {
  if (stages.length > MAX_RUN_SEGMENTS) {
    // The continuous bar is drawn by the stylesheet from --cm-run-fraction.
    bar.classList.add("cm-run__segs--bar");
    if (bar.firstChild) bar.replaceChildren();
    return;
  }
  bar.classList.remove("cm-run__segs--bar");
  while (bar.children.length > stages.length) bar.lastElementChild!.remove();
  while (bar.children.length < stages.length) bar.append(el("span", { class: "cm-run__seg" }));
  const segs = bar.children;
  for (let i = 0; i < stages.length; i++) setAttr(segs[i]!, "data-stage", stages[i]!);
}

export interface StreamContent {
  stages: readonly SentenceStage[];
  /** Each unit's text so far (a partial draft while drafting); missing while nothing is known. */
  texts: readonly (string | null | undefined)[];
  /** The source units, used to size each placeholder to its sentence. */
  sources?: readonly (string | null | undefined)[];
  dir?: string;
  /**
   * Builds a finished unit's content (the live terms panel's clickable sentence); nothing back
   * means plain text. Pass the same function on every redraw: a new one redraws every done slot.
   */
  renderDone?: (index: number, text: string) => Node | null | undefined | void;
  /**
   * Text after every slot but the last, or a function giving the text after slot `index`; one
   * space by default.
   */
  separator?: string | ((index: number) => string);
  /**
   * The run has ended without finishing every unit (stopped): only finished units keep their
   * text, the others draw nothing instead of a placeholder or a half-written draft.
   */
  ended?: boolean;
}

// What a slot was last drawn from; a slot is rewritten only when this changes.
interface SlotDrawn {
  stage: SentenceStage;
  text: string | null;
  width: string | null;
  separator: string | null;
  renderDone: StreamContent["renderDone"] | null;
}

const drawn = new WeakMap<Element, SlotDrawn>();

const EMPTY_SLOT: SlotDrawn = {
  stage: "queued",
  text: null,
  width: null,
  separator: null,
  renderDone: null,
};

const PLACEHOLDER_MIN_W = 18;
const PLACEHOLDER_MAX_W = 100;
const PLACEHOLDER_DEFAULT_W = 60;

/** Draws the sentence stream into `element`: one `span.cm-slot` per unit, in order. */
export function renderStream(element: HTMLElement, content: StreamContent): void {
  const { stages, texts, sources, renderDone } = content;
  const separator = content.separator ?? " ";
  const separatorAfter = typeof separator === "function" ? separator : () => separator;
  const n = Math.max(stages.length, texts.length);
  let longest = 1;
  for (const s of sources ?? []) if (s && s.length > longest) longest = s.length;

  element.classList.add("cm-stream");
  if (content.dir) setAttr(element, "dir", content.dir);
  setAttr(element, "aria-live", "polite");
  for (const node of Array.from(element.childNodes)) {
    if (node.nodeType === node.TEXT_NODE) node.remove();
  }

  const slots = Array.from(element.children).filter(
    (c) => c.localName === "span" && c.classList.contains("cm-slot"),
  );
  while (slots.length > n) slots.pop()!.remove();
  while (slots.length < n) {
    const slot = el("span", { class: "cm-slot" });
    const after = slots[slots.length - 1];
    if (after) after.after(slot);
    else element.append(slot);
    slots.push(slot);
  }

  for (let i = 0; i < n; i++) {
    const slot = slots[i]!;
    const stage = stages[i] ?? "queued";
    const raw = texts[i];
    const text = typeof raw === "string" ? raw : null;
    const useDone = stage === "done" && text !== null && renderDone !== undefined;
    const showText = useDone || (text !== null && text !== "");
    const source = sources?.[i];
    const want: SlotDrawn =
      content.ended && stage !== "done"
        ? { ...EMPTY_SLOT, stage }
        : {
            stage,
            text: showText ? text : null,
            width: showText ? null : placeholderWidth(source, longest),
            separator: i < n - 1 ? separatorAfter(i) : null,
            renderDone: useDone ? renderDone : null,
          };
    setAttr(slot, "data-stage", stage);
    setAttr(slot, "data-index", String(i));
    const before = drawn.get(slot);
    if (before && sameDrawing(before, want)) continue;
    drawSlot(slot, i, want);
    drawn.set(slot, want);
  }
}

function placeholderWidth(source: string | null | undefined, longest: number): string {
  if (typeof source !== "string") return `${PLACEHOLDER_DEFAULT_W}%`;
  const w = Math.round((source.length / longest) * 100);
  return `${Math.min(PLACEHOLDER_MAX_W, Math.max(PLACEHOLDER_MIN_W, w))}%`;
}

function sameDrawing(a: SlotDrawn, b: SlotDrawn): boolean {
  return (
    a.stage === b.stage &&
    a.text === b.text &&
    a.width === b.width &&
    a.separator === b.separator &&
    a.renderDone === b.renderDone
  );
}

function drawSlot(slot: Element, index: number, want: SlotDrawn): void {
  const parts: Node[] = [];
  if (want.renderDone && want.text !== null) {
    parts.push(want.renderDone(index, want.text) ?? document.createTextNode(want.text));
  } else if (want.text !== null) {
    parts.push(document.createTextNode(want.text));
    if (want.stage === "drafting") {
      parts.push(el("span", { class: "cm-caret", "aria-hidden": "true" }));
    }
  } else if (want.width !== null) {
    const skeleton = el("span", { class: "cm-skeleton" });
    skeleton.style.setProperty("--cm-slot-w", want.width);
    parts.push(skeleton);
  }
  if (want.separator !== null) parts.push(document.createTextNode(want.separator));
  slot.replaceChildren(...parts);
}
