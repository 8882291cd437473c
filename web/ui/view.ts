// The contract between the main window's shell and each tab it opens lazily.
import type { Commands, DesktopEvents, FolderFiles } from "../desktop/commands";
import type { UnlistenFn } from "../desktop/bridge";
import type { JudgeEmbedder, TranslationEngine } from "../pipeline/index";
import type { UnsavedWork } from "./unsaved";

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

/** A finished translation that a view (History) puts back on the Translate tab. */
export interface RestoredTranslation {
  source: string;
  target: string;
  sourceText: string;
  resultText: string;
}

/** What the shell itself does for its views. */
export interface ShellHooks {
  /** Shows a tab by name, opening its view on first use. */
  showTab(name: string): void;
  /** Shows the Translate tab with this text, its languages and its translation. */
  restore(entry: RestoredTranslation): void;
  /** Goes back to the first-run screen after the engine was removed. */
  uninstalled(): void;
  /** The view's unsaved work (its controller's `unsaved`) came or went. */
  unsavedChanged?(): void;
}

/** What the shell passes to a tab's init. */
export interface ViewOptions {
  engine: TranslationEngine;
  tier: () => Tier;
  services: ViewServices;
  shell: ShellHooks;
}

/** What a tab's init returns (or nothing). */
export interface ViewController {
  /** Takes a file dropped on the window and routed to this tab. */
  accept?(file: File): void;
  /**
   * Turns down a dropped file by its name and size alone, as taking it would: one too large for
   * the view, which is then never read.
   */
  refuse?(name: string, size: number): void;
  /** Takes the files of a folder dropped on the window, handed over but not read yet. */
  acceptFolder?(folder: FolderFiles): void;
  /** Brings the view up to date when it is shown again. */
  refresh?(): void;
  /** A finished translation the person has not saved yet, or null. */
  unsaved?(): UnsavedWork | null;
}

/**
 * A tab's view as the shell plugs it in. `template` builds the view's markup into its panel
 * when the page starts, so its ids exist before the view opens; `init` runs on the tab's first
 * showing and what it returns is kept for the life of the page (nothing is kept as null).
 */
export interface TabView {
  template?(panel: HTMLElement): void;
  init(panel: HTMLElement, options: ViewOptions): ViewController | null | void;
}
