// The main window's ten tabs: the registry, switching, lazy views and the Ctrl+digit keys.
import { batchView } from "../tabs/batch/view";
import { docsView } from "../tabs/documents/view";
import { pdfView } from "../tabs/pdf/view";
import { glossaryTabView } from "../tabs/glossary/view";
import { picsView } from "../tabs/pictures/view";
import { byId } from "../ui/dom";
import type { TabView, ViewController, ViewOptions } from "../ui/view";
import { dubView } from "../tabs/dub/view";
import { subsView } from "../tabs/subtitles/view";
import { historyTabView } from "../tabs/history/view";
import { settingsView } from "../tabs/settings/view";

export type TabName =
  | "translate"
  | "subs"
  | "dub"
  | "docs"
  | "pics"
  | "pdf"
  | "batch"
  | "glossary"
  | "history"
  | "settings";

export interface TabEntry {
  name: TabName;
  /** The button's text. */
  label: string;
  /** Selector of the tab button. */
  tab: string;
  /** Selector of the panel. */
  panel: string;
  /** The view behind the tab; none for Translate, which the shell wires at start. */
  view?: TabView;
}

// A view plugs in by adding its module here, e.g. `docs: docsView,`. A tab without one shows
// its empty panel.
const VIEWS: Partial<Record<TabName, TabView>> = {
  subs: subsView,
  dub: dubView,
  docs: docsView,
  pics: picsView,
  pdf: pdfView,
  batch: batchView,
  glossary: glossaryTabView,
  history: historyTabView,
  settings: settingsView,
};

const ROWS: readonly (readonly [TabName, string])[] = [
  ["translate", "Translate"],
  ["subs", "Subtitles"],
  ["dub", "Dub"],
  ["docs", "Documents"],
  ["pics", "Pictures"],
  ["pdf", "PDF"],
  ["batch", "Batch"],
  ["glossary", "Glossary"],
  ["history", "History"],
  ["settings", "Settings"],
];

/** In order: the order fixes the shortcut digits and the palette's order. */
export const TABS: readonly TabEntry[] = ROWS.map(([name, label]) => {
  const view = VIEWS[name];
  return { name, label, tab: `#tab-${name}`, panel: `#view-${name}`, ...(view ? { view } : {}) };
});

// Views that show data which may change elsewhere are refreshed each time they are shown again.
const REFRESHED_ON_SHOW: ReadonlySet<TabName> = new Set(["settings", "glossary", "history"]);

export interface TabsDeps {
  root: ParentNode;
  tabs?: readonly TabEntry[];
  /** The options each view gets when it opens. */
  viewOptions(): ViewOptions;
  log?(...args: unknown[]): void;
}

export interface Tabs {
  showTab(name: string): void;
  /** The tab on the screen. */
  shown(): TabName;
  /** The view's controller: undefined before it opened, null when it returned nothing. */
  controller(name: string): ViewController | null | undefined;
  readonly entries: readonly TabEntry[];
}

/** Wires the tab buttons; `showTab` switches, opening each view once. */
export function createTabs(deps: TabsDeps): Tabs {
  const entries = deps.tabs ?? TABS;
  const controllers = new Map<string, ViewController | null>();
  const log = deps.log ?? ((...args: unknown[]) => console.error(...args));
  const q = (selector: string) => deps.root.querySelector<HTMLElement>(selector);
  let shown: TabName = "translate";

  const showTab = (name: string): void => {
    const entry = entries.find((t) => t.name === name);
    if (!entry) return;
    shown = entry.name;
    for (const t of entries) {
      const selected = t.name === name;
      const panel = q(t.panel);
      if (panel) panel.hidden = !selected;
      const button = q(t.tab);
      button?.classList.toggle("active", selected);
      button?.setAttribute("aria-selected", String(selected));
    }
    const panel = q(entry.panel);
    if (entry.view && !controllers.has(name)) {
      // Stored before the init runs, so a failing view is not opened (and wired) a second time.
      controllers.set(name, null);
      try {
        if (panel) controllers.set(name, entry.view.init(panel, deps.viewOptions()) ?? null);
      } catch (e) {
        log(`[shell] the ${name} view failed to open:`, e);
      }
    } else if (REFRESHED_ON_SHOW.has(entry.name)) {
      controllers.get(name)?.refresh?.();
    }
    if (name === "translate") q("#input")?.focus();
  };

  for (const t of entries) q(t.tab)?.addEventListener("click", () => showTab(t.name));
  return { showTab, shown: () => shown, controller: (name) => controllers.get(name), entries };
}

/** Builds each view's markup into its panel (once, at start). A failing template is logged. */
export function buildViewTemplates(
  root: ParentNode,
  entries: readonly TabEntry[] = TABS,
  log: (...args: unknown[]) => void = console.error,
): void {
  for (const t of entries) {
    if (!t.view?.template) continue;
    try {
      t.view.template(byId(t.panel.slice(1), root));
    } catch (e) {
      log(`[shell] the ${t.name} view's markup failed:`, e);
    }
  }
}

type KeyChord = Pick<KeyboardEvent, "key" | "ctrlKey" | "metaKey" | "shiftKey" | "altKey">;

/**
 * The tab index a key chord selects: Control or Command with one digit, neither Shift nor Alt;
 * "1" to "9" are tabs 1 to 9 and "0" is tab 10. Null for any other chord or a tab that is not there.
 */
export function tabIndexForKey(e: KeyChord, count: number): number | null {
  if (!(e.ctrlKey || e.metaKey) || e.shiftKey || e.altKey) return null;
  if (!/^[0-9]$/.test(e.key)) return null;
  const index = e.key === "0" ? 9 : Number(e.key) - 1;
  return index < count ? index : null;
}

/** The shortcut shown beside a tab's palette command: "Ctrl+1" … "Ctrl+9", "Ctrl+0". */
export function tabHint(index: number): string | undefined {
  if (!Number.isInteger(index) || index < 0 || index > 9) return undefined;
  return `Ctrl+${index === 9 ? 0 : index + 1}`;
}

/**
 * Ctrl/Cmd+digit on the window selects a tab, while `active` says the tabs are on the screen
 * (not behind the first-run screen).
 */
export function installTabKeys(
  win: Pick<EventTarget, "addEventListener">,
  tabs: Tabs,
  active: () => boolean = () => true,
): void {
  win.addEventListener("keydown", (event) => {
    const e = event as KeyboardEvent;
    const index = tabIndexForKey(e, tabs.entries.length);
    if (index === null || !active()) return;
    e.preventDefault();
    tabs.showTab(tabs.entries[index]!.name);
  });
}
