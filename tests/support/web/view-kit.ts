// What the Documents and PDF tab tests share: the view options over a stand-in bridge that keeps
// job files in a map, and an engine whose answers the test can hold back.
import { vi } from "vitest";
import type { Commands, DesktopEvents } from "../../../web/desktop/commands";
import type { UnsavedChoice } from "../../../web/ui/unsaved";
import type { TranslationEngine } from "../../../web/pipeline/index";
import { systemClock, type Clock, type ViewOptions } from "../../../web/ui/view";

export interface HeldCall {
  text: string;
  answer(): void;
  fail(error: unknown): void;
}

export interface FakeEngine extends TranslationEngine {
  /** Every text the engine was asked to translate, in order. */
  sent: string[];
  /** Holds back the answers of the texts that `hold` accepts until the test lets them go. */
  hold(test: (text: string) => boolean): void;
  held: HeldCall[];
  /** Makes the engine fail every text that `test` accepts. */
  failOn(test: (text: string) => boolean, error: unknown): void;
}

/** "Text." answers "«Text.»" (the target is not shown). */
export function fakeEngine(): FakeEngine {
  let holding: (text: string) => boolean = () => false;
  let failing: ((text: string) => boolean) | null = null;
  let failure: unknown;
  const engine: FakeEngine = {
    id: "fake",
    where: "device",
    sent: [],
    held: [],
    translate(text) {
      engine.sent.push(text);
      if (failing?.(text)) return Promise.reject(failure);
      const answer = `«${text}»`;
      if (!holding(text)) return Promise.resolve(answer);
      return new Promise((resolve, reject) => {
        engine.held.push({ text, answer: () => resolve(answer), fail: reject });
      });
    },
    hold(test) {
      holding = test;
    },
    failOn(test, error) {
      failing = test;
      failure = error;
    },
  };
  return engine;
}

/** Job files by key, as the desktop side keeps them. */
export type JobFiles = Map<string, string>;

export function fakeViewOptions(engine: TranslationEngine, jobs: JobFiles = new Map()) {
  const jobLoad = vi.fn((key: string) => Promise.resolve(jobs.get(key) ?? null));
  const jobSave = vi.fn((key: string, json: string) => {
    jobs.set(key, json);
    return Promise.resolve(null);
  });
  const jobClear = vi.fn((key: string) => {
    jobs.delete(key);
    return Promise.resolve(null);
  });
  const commands = { jobLoad, jobSave, jobClear } as unknown as Commands;
  const listeners = new Map<string, ((payload: unknown) => void)[]>();
  /** Sends a native event to what the view listens with. */
  const emit = <K extends keyof DesktopEvents>(event: K, payload: DesktopEvents[K]) => {
    for (const handler of listeners.get(event) ?? []) handler(payload);
  };
  const unsavedChanged = vi.fn();
  const options: ViewOptions = {
    engine,
    tier: () => "best",
    services: {
      commands,
      onEvent: (event, handler) => {
        listeners.set(event, [...(listeners.get(event) ?? []), handler as (p: unknown) => void]);
        return Promise.resolve(() => undefined);
      },
      judge: () => null,
      clock: systemClock,
    },
    shell: {
      showTab: () => undefined,
      restore: () => undefined,
      uninstalled: () => undefined,
      unsavedChanged,
    },
  };
  return { options, jobs, jobLoad, jobSave, jobClear, emit, unsavedChanged };
}

/**
 * Stands in for the question about an unsaved translation: notes each name asked about and
 * answers with what the test tells it next (by default "discard").
 */
export function fakeAsk() {
  const asked: string[] = [];
  const answers: UnsavedChoice[] = [];
  const ask = (name: string) => {
    asked.push(name);
    return Promise.resolve(answers.shift() ?? "discard");
  };
  return { ask, asked, answers };
}

/** A fresh panel in the document for a view's markup. */
export function freshPanel(): HTMLElement {
  document.body.replaceChildren();
  const panel = document.createElement("div");
  document.body.append(panel);
  return panel;
}

/** Picks a file through the view's hidden file input, as the file chooser does. */
export function pickFile(input: HTMLInputElement, file: File): void {
  Object.defineProperty(input, "files", { value: [file], configurable: true });
  input.dispatchEvent(new Event("change"));
}

/**
 * A clock that moves only when told. Timeouts run as the page's do (the views use them only to
 * let the page breathe); intervals run on `tick`, after the time moved.
 */
export function manualClock() {
  let now = 0;
  let nextId = 1;
  const intervals = new Map<number, () => void>();
  const clock: Clock = {
    now: () => now,
    setTimeout: (fn, ms) => systemClock.setTimeout(fn, ms),
    clearTimeout: (id) => systemClock.clearTimeout(id),
    setInterval: (fn) => {
      intervals.set(nextId, fn);
      return nextId++;
    },
    clearInterval: (id) => {
      intervals.delete(id);
    },
  };
  return {
    clock,
    advance(ms: number) {
      now += ms;
    },
    tick(ms: number) {
      now += ms;
      for (const fn of [...intervals.values()]) fn();
    },
  };
}

/** Makes every text the engine is asked to translate take `ms` on the clock. */
export function takesTime(engine: FakeEngine, advance: (ms: number) => void, ms: number): void {
  const translate = engine.translate.bind(engine);
  engine.translate = (text, target, source) => {
    advance(ms);
    return translate(text, target, source);
  };
}
