// The main window's close while a tab holds a finished translation that has not been saved. The
// desktop quits on a close where no tray can bring the window back; it then asks the page first
// ("close-requested") as long as the page said it holds unsaved work.
import type { Commands, DesktopEvents } from "../desktop/commands";
import type { UnlistenFn } from "../desktop/bridge";
import { settleUnsaved, type UnsavedChoice } from "../ui/unsaved";
import type { Tabs } from "./tabs";

export interface UnsavedGuardDeps {
  tabs: () => Tabs;
  commands: Pick<Commands, "mainUnsaved" | "closeMainWindow">;
  onEvent<K extends keyof DesktopEvents>(
    event: K,
    handler: (payload: DesktopEvents[K]) => void,
  ): Promise<UnlistenFn>;
  ask?: (name: string) => Promise<UnsavedChoice>;
  log(...args: unknown[]): void;
}

export interface UnsavedGuard {
  /** A view's unsaved work came or went: tells the desktop whether a close must ask. */
  changed(): void;
}

/** The tabs whose views hold unsaved work now, in tab order. */
function tabsWithUnsavedWork(tabs: Tabs): string[] {
  return tabs.entries.map((t) => t.name).filter((n) => tabs.controller(n)?.unsaved?.());
}

export function installUnsavedGuard(deps: UnsavedGuardDeps): UnsavedGuard {
  let told = false;
  let asking = false;
  const changed = () => {
    const unsaved = tabsWithUnsavedWork(deps.tabs()).length > 0;
    if (unsaved === told) return;
    told = unsaved;
    deps.commands.mainUnsaved(unsaved).catch((e) => deps.log("[unsaved] not told:", e));
  };

  const close = async () => {
    if (asking) return;
    asking = true;
    try {
      const tabs = deps.tabs();
      for (const name of tabsWithUnsavedWork(tabs)) {
        tabs.showTab(name);
        if (!(await settleUnsaved(tabs.controller(name)?.unsaved?.() ?? null, deps.ask))) return;
      }
      await deps.commands.closeMainWindow();
    } finally {
      asking = false;
    }
  };

  void deps
    .onEvent("close-requested", () => {
      close().catch((e) => deps.log("[unsaved] close failed:", e));
    })
    .catch((e) => deps.log("[unsaved] close requests unavailable:", e));
  return { changed };
}
