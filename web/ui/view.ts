// The contract between the main window's shell and each tab it opens lazily.
import type { Commands, DesktopEvents } from "../desktop/commands";
import type { UnlistenFn } from "../desktop/bridge";
import type { JudgeEmbedder, TranslationEngine } from "../pipeline/index";

/** The run tier every caller passes; it selects nothing. */
export const TRANSLATE_TIER = "best";
export type Tier = typeof TRANSLATE_TIER;

/** Time, passed in so views run on a fake clock in tests. */
export interface Clock {
  now(): number;
  setTimeout(fn: () => void, ms: number): number;
  clearTimeout(id: number): void;
  setInterval(fn: () => void, ms: number): number;
  clearInterval(id: number): void;
}

export const systemClock: Clock = {
  now: () => Date.now(),
  setTimeout: (fn, ms) => globalThis.setTimeout(fn, ms) as unknown as number,
  clearTimeout: (id) => globalThis.clearTimeout(id),
  setInterval: (fn, ms) => globalThis.setInterval(fn, ms) as unknown as number,
  clearInterval: (id) => globalThis.clearInterval(id),
};

/** What the shell hands every view besides the engine: the bridge, the checker and time. */
export interface ViewServices {
  commands: Commands;
  onEvent<K extends keyof DesktopEvents>(
    event: K,
    handler: (payload: DesktopEvents[K]) => void,
  ): Promise<UnlistenFn>;
  /** The checker, when one is installed and answered the probe. */
  judge(): JudgeEmbedder | null;
  clock: Clock;
}

/** What the shell passes to a tab's init. */
export interface ViewOptions {
  engine: TranslationEngine;
  tier: () => Tier;
  services: ViewServices;
}

/** What a tab's init returns (or nothing). */
export interface ViewController {
  /** Takes a file dropped on the window and routed to this tab. */
  accept?(file: File): void;
  /** Brings the view up to date when it is shown again. */
  refresh?(): void;
}
