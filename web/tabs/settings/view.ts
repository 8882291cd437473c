// The Settings tab: theme, the languages Pelundra opens with, the host of the account panel,
// what the engine takes on this machine (with its removal), help links and the version line.
import { mountAccountPanel, type AccountPanel } from "./account-panel";
import { getVersion } from "../../desktop/bridge";
import type { Commands, DiskUsage, EngineStatus } from "../../desktop/commands";
import { openPrompt, type Prompt } from "../../ui/dialog";
import { byId, el, replaceChildren, type Child } from "../../ui/dom";
import { errorMessage } from "../../ui/errors";
import type { PrefStorage } from "../../ui/prefs";
import type { TabView, ViewController } from "../../ui/view";
import { accelerationFacts, formatDiskSize, platformWord } from "./engine-facts";
import { noBrowserNote } from "./external-link";
import { fillLanguageOptions } from "../../ui/language-options";
import {
  applyTheme,
  loadLaunchPrefs,
  saveLaunchPrefs,
  storedTheme,
  type Theme,
} from "../../ui/preferences";
import { BUILD_ID, HELP_LINKS, privacyText, versionLine } from "../../ui/texts";

const THEMES: readonly (readonly [Theme, string])[] = [
  ["system", "Follow the system"],
  ["light", "Light"],
  ["dark", "Dark"],
];

function heading(id: string, text: string): HTMLElement {
  return el("h3", { class: "set-h", id }, text);
}

function row(label: string, control: HTMLElement): HTMLElement {
  return el("div", { class: "set-row" }, el("label", { for: control.id }, label), control);
}

function settingsGrid(): HTMLElement {
  return el(
    "div",
    { class: "set-grid" },
    heading("set-look-h", "Appearance"),
    row(
      "Theme",
      el(
        "select",
        { id: "set-theme", "aria-label": "Theme" },
        ...THEMES.map(([value, text]) => el("option", { value }, text)),
      ),
    ),
    heading("set-langs-h", "Languages at launch"),
    row(
      "Translate from",
      el("select", { id: "set-from", "aria-label": "Default source language" }),
    ),
    row("Translate to", el("select", { id: "set-to", "aria-label": "Default target language" })),
    el(
      "p",
      { class: "hint" },
      "Applied the next time Pelundra opens. The pickers on the Translate tab still change any single run.",
    ),
    heading("set-account-h", "Account & sync"),
    el("div", { id: "set-account", class: "set-account" }),
    heading("set-engine-h", "On this machine"),
    el("dl", { id: "set-engine", class: "set-facts" }),
    el("p", { class: "hint" }, privacyText),
    el(
      "div",
      { id: "set-remove-row" },
      el(
        "button",
        { id: "set-remove", type: "button", hidden: true },
        "Remove language pack and engine",
      ),
      el(
        "div",
        { id: "set-confirm", class: "hint", hidden: true },
        "Really remove? Translation stops working until the pack is downloaded again — nothing is ever sent to a server instead.",
        el(
          "span",
          { class: "set-confirm-btns" },
          el("button", { id: "set-remove-yes", type: "button" }, "Yes, remove"),
          el("button", { id: "set-remove-no", type: "button" }, "Keep"),
        ),
      ),
    ),
    el("div", { id: "set-error", role: "alert", hidden: true }),
    heading("set-help-h", "Help"),
    el(
      "ul",
      { id: "set-help", class: "set-help" },
      ...HELP_LINKS.map((link) =>
        el(
          "li",
          {},
          el(
            "button",
            { class: "set-help__link", type: "button", "data-url": link.url },
            link.label,
          ),
          el("span", { class: "hint" }, link.note),
        ),
      ),
    ),
    el("div", { id: "set-version", class: "hint" }),
  );
}

/**
 * Writes the view's markup into its panel: every id the view uses, the remove button and its
 * confirmation hidden, the facts and the version line empty until the view opens. Built as
 * elements, since page code never parses markup.
 */
export const SETTINGS_VIEW_HTML = (panel: HTMLElement): void => {
  replaceChildren(panel, settingsGrid());
};

export interface SettingsDeps {
  /** The panel (or document) holding the view's markup. */
  root: ParentNode;
  commands: Pick<Commands, "engineStatus" | "engineDiskUsage" | "engineUninstall" | "openExternal">;
  /** The application's version from the desktop layer. */
  version(): Promise<string>;
  /** Called after the engine was removed; the shell goes back to the first-run screen. */
  onUninstalled(): void;
  /** The browser's platform string; the page's own by default. */
  platform?: string;
  storage?: PrefStorage;
  log?(...args: unknown[]): void;
  /** Mounts the "Account & sync" panel into its host; without one the host stays empty. */
  accountPanel?(host: HTMLElement): AccountPanel;
}

type Fact = readonly [term: string, description: Child | readonly Child[]];

function factNodes(facts: readonly Fact[]): HTMLElement[] {
  return facts.flatMap(([term, description]) => [
    el("dt", {}, term),
    el("dd", {}, ...(Array.isArray(description) ? description : [description as Child])),
  ]);
}

function plural(n: number, word: string): string {
  return `${n} ${word}${n === 1 ? "" : "s"}`;
}

/** The facts of a status and (when it was read) the disk usage, in the order they are shown. */
function engineFacts(status: EngineStatus, usage: DiskUsage | null, platform?: string): Fact[] {
  const facts: Fact[] = [
    ["Engine", status.cli ? "installed" : "not installed"],
    ["Language pack", status.model ? "installed" : "not installed"],
    [
      "Checker",
      status.judge
        ? "installed — Best checks every sentence against the original"
        : "not installed — Best runs its guards only; the checker downloads the next time Pelundra opens",
    ],
  ];
  if (usage) {
    facts.push([
      "On disk",
      usage.bytes === 0
        ? "nothing installed"
        : `${formatDiskSize(usage.bytes)} in ${plural(usage.files.length, "file")}`,
    ]);
  }
  facts.push([
    "Engine running now",
    status.daemonLive ? "yes" : "no — it starts with the next translation",
  ]);
  const acceleration = accelerationFacts(status, platform);
  if (acceleration) {
    facts.push([
      "Acceleration",
      [
        acceleration.value,
        el("br"),
        el("span", { class: "hint set-facts__why" }, acceleration.detail),
      ],
    ]);
  }
  return facts;
}

export interface SettingsView extends ViewController {
  /** Re-reads the engine's status and files; resolves when the facts are shown. */
  refresh(): Promise<void>;
}

/** Opens the Settings view over its markup and shows the engine's facts. */
export function initSettingsView(deps: SettingsDeps): SettingsView {
  const $ = <T extends HTMLElement = HTMLElement>(id: string) => byId<T>(id, deps.root);
  const log = deps.log ?? ((...args: unknown[]) => console.error(...args));
  const theme = $<HTMLSelectElement>("set-theme");
  const from = $<HTMLSelectElement>("set-from");
  const to = $<HTMLSelectElement>("set-to");
  const facts = $("set-engine");
  const remove = $<HTMLButtonElement>("set-remove");
  const confirm = $("set-confirm");
  const yes = $<HTMLButtonElement>("set-remove-yes");
  const keep = $<HTMLButtonElement>("set-remove-no");
  const message = $("set-error");

  // 1. Theme.
  theme.value = storedTheme(deps.storage);
  theme.addEventListener("change", () =>
    applyTheme(theme.value as Theme, document.documentElement, deps.storage),
  );

  // 2. The account panel; refreshed now and whenever the view is shown again.
  const account = deps.accountPanel?.($("set-account"));

  // 3. Launch languages; a save keeps whatever else the stored object holds.
  fillLanguageOptions(from, "Detect language");
  fillLanguageOptions(to);
  const prefs = loadLaunchPrefs(deps.storage);
  from.value = prefs.defaultSource;
  to.value = prefs.defaultTarget;
  const saveLanguages = () =>
    saveLaunchPrefs(
      { ...loadLaunchPrefs(deps.storage), defaultSource: from.value, defaultTarget: to.value },
      deps.storage,
    );
  from.addEventListener("change", saveLanguages);
  to.addEventListener("change", saveLanguages);

  // 4. Help links open in the system browser; when none opens, the address is shown instead.
  const help = $("set-help");
  let unopened: HTMLElement | null = null;
  help.addEventListener("click", (e) => {
    const link = (e.target as Element | null)?.closest<HTMLElement>(".set-help__link");
    const url = link?.dataset.url;
    if (!url) return;
    unopened?.remove();
    unopened = null;
    deps.commands.openExternal(url).catch((err) => {
      log("[settings] link did not open:", err);
      unopened?.remove();
      unopened = noBrowserNote(url, "set-help-unopened");
      help.after(unopened);
      unopened.scrollIntoView({ block: "nearest" });
    });
  });

  // 5. Version line.
  const word = platformWord(deps.platform);
  void deps
    .version()
    .then(
      (v) => v,
      () => null,
    )
    .then((v) => {
      $("set-version").textContent = versionLine(v, word, BUILD_ID);
    });

  const show = (node: HTMLElement, shown: boolean) => {
    node.hidden = !shown;
  };
  // The removal's question while it is asked.
  let asking: Prompt | null = null;
  const say = (text: string) => {
    message.textContent = text;
    show(message, true);
  };

  // 7. Refresh. Only the latest one writes, so a slow answer never lands over a newer one.
  let generation = 0;
  const refreshed = async (): Promise<void> => {
    const mine = ++generation;
    void account?.refresh().catch((e) => log("[settings] account panel:", e));
    facts.replaceChildren();
    show(message, false);
    asking?.close();
    show(confirm, false);
    let status: EngineStatus;
    try {
      status = await deps.commands.engineStatus();
    } catch (e) {
      if (mine === generation) {
        replaceChildren(
          facts,
          ...factNodes([["Engine", `could not be read (${errorMessage(e)})`]]),
        );
      }
      return;
    }
    const usage = await deps.commands.engineDiskUsage().catch(() => null);
    if (mine !== generation) return;
    replaceChildren(facts, ...factNodes(engineFacts(status, usage, deps.platform)));
    if (usage) {
      show(remove, usage.bytes !== 0);
      remove.textContent =
        usage.bytes === 0
          ? "Remove"
          : `Remove language pack and engine (${formatDiskSize(usage.bytes)})`;
    }
  };

  // 6. Removal, behind a confirmation. Its buttons wait while the removal runs, so a second
  // press cannot start a second removal.
  // The question stands in the remove button's place; Keep and Escape put the button back.
  remove.addEventListener("click", () => {
    if (asking?.isOpen) return;
    show(confirm, true);
    show(remove, false);
    asking = openPrompt({
      element: confirm,
      hide: () => {
        show(confirm, false);
        show(remove, true);
      },
      focus: keep,
      fallback: () => remove,
    });
  });
  keep.addEventListener("click", () => asking?.close());
  yes.addEventListener("click", async () => {
    show(message, false);
    yes.disabled = keep.disabled = true;
    try {
      let freed: number;
      try {
        freed = await deps.commands.engineUninstall();
      } catch (e) {
        // What could be removed is gone: the facts are read again before the failure is told.
        await refreshed();
        asking?.close();
        say(`Could not remove everything: ${errorMessage(e)}`);
        return;
      }
      await refreshed();
      say(`Removed — ${formatDiskSize(freed)} freed. Pelundra is back to its first-run screen.`);
      deps.onUninstalled();
    } finally {
      yes.disabled = keep.disabled = false;
    }
  });

  void refreshed();
  return { refresh: refreshed };
}

/** The tab as the shell plugs it in. */
export const settingsView: TabView = {
  template: SETTINGS_VIEW_HTML,
  init: (panel, options) =>
    initSettingsView({
      root: panel,
      commands: options.services.commands,
      version: getVersion,
      onUninstalled: options.shell.uninstalled,
      accountPanel: (host) => mountAccountPanel(host),
    }),
};
