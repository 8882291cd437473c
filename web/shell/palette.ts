// The command palette (Ctrl+K): a filtered list of what the shell can do, run from the keyboard.
import { el, replaceChildren } from "../ui/dom";
import { tabHint, type TabEntry } from "./tabs";

export interface PaletteCommand {
  id: string;
  label: string;
  /** Searched besides the label. */
  keywords?: string;
  /** A shortcut shown at the right. */
  hint?: string;
  run(): void;
}

// True when the characters of q occur in h in order, not necessarily side by side.
function isSubsequence(q: string, h: string): boolean {
  let i = 0;
  for (const c of h) if (c === q[i]) i += 1;
  return i === q.length;
}

/**
 * The commands that match a query, best first: the label starts with it, then the label holds
 * it, then label or keywords hold it, then its characters appear in that order. Ties keep the
 * commands' own order; an empty query keeps them all.
 */
export function rankCommands(commands: readonly PaletteCommand[], query: string): PaletteCommand[] {
  const q = query.trim().toLowerCase();
  if (q === "") return [...commands];
  const scored: { command: PaletteCommand; score: number }[] = [];
  for (const command of commands) {
    const label = command.label.toLowerCase();
    const haystack = `${label} ${(command.keywords ?? "").toLowerCase()}`;
    const score = label.startsWith(q)
      ? 0
      : label.includes(q)
        ? 1
        : haystack.includes(q)
          ? 2
          : isSubsequence(q, haystack)
            ? 3
            : -1;
    if (score >= 0) scored.push({ command, score });
  }
  // Array.prototype.sort is stable, so equal scores keep their order.
  return scored.sort((a, b) => a.score - b.score).map((s) => s.command);
}

export interface PaletteDeps {
  /** The current commands; asked at every render. */
  commands(): readonly PaletteCommand[];
  /**
   * Whether the screen the commands act on is the one shown; while it is not (the first-run
   * screen), Ctrl/Cmd+K opens nothing. By default always.
   */
  active?(): boolean;
  doc?: Document;
}

export interface Palette {
  open(): void;
  close(): void;
}

/** Adds the palette to the page (once) and wires Ctrl/Cmd+K and the Commands button. */
export function mountCommandPalette(deps: PaletteDeps): Palette {
  const doc = deps.doc ?? document;
  const win = doc.defaultView ?? window;
  let root = doc.getElementById("cmdk");
  let fresh = false;
  if (!root) {
    fresh = true;
    root = el(
      "div",
      {
        id: "cmdk",
        class: "cmdk",
        role: "dialog",
        "aria-modal": "true",
        "aria-label": "Commands",
        hidden: true,
      },
      el(
        "div",
        { class: "cmdk__panel" },
        el("input", {
          id: "cmdk-input",
          class: "cmdk__input",
          type: "text",
          autocomplete: "off",
          spellcheck: "false",
          placeholder: "Type a command…",
          "aria-label": "Type a command",
          "aria-controls": "cmdk-list",
          "aria-expanded": "true",
          role: "combobox",
        }),
        el("ul", {
          id: "cmdk-list",
          class: "cmdk__list",
          role: "listbox",
          "aria-label": "Commands",
        }),
      ),
    );
    doc.body.append(root);
  }
  const backdrop = root;
  const input = doc.getElementById("cmdk-input") as HTMLInputElement;
  const list = doc.getElementById("cmdk-list")!;
  let rows: PaletteCommand[] = [];
  let active = 0;
  let returnFocus: Element | null = null;

  const render = () => {
    rows = rankCommands(deps.commands(), input.value);
    if (active >= rows.length) active = Math.max(0, rows.length - 1);
    if (rows.length === 0) {
      replaceChildren(list, el("li", { class: "cmdk__empty" }, "Nothing matches that."));
      input.setAttribute("aria-activedescendant", "");
      return;
    }
    replaceChildren(
      list,
      ...rows.map((command, i) => {
        const item = el(
          "li",
          {
            id: `cmdk-opt-${i}`,
            class: i === active ? "cmdk__item is-active" : "cmdk__item",
            role: "option",
            "aria-selected": String(i === active),
          },
          el("span", {}, command.label),
          command.hint ? el("kbd", { class: "cmdk__hint" }, command.hint) : null,
        );
        item.addEventListener("mousedown", (e) => {
          e.preventDefault();
          runRow(i);
        });
        return item;
      }),
    );
    input.setAttribute("aria-activedescendant", `cmdk-opt-${active}`);
  };

  const isOpen = () => !backdrop.hidden;

  const palette: Palette = {
    open() {
      if (isOpen()) return;
      returnFocus = doc.activeElement;
      backdrop.hidden = false;
      input.value = "";
      active = 0;
      render();
      input.focus();
    },
    close() {
      if (!isOpen()) return;
      backdrop.hidden = true;
      (returnFocus as HTMLElement | null)?.focus?.();
      returnFocus = null;
    },
  };

  const runRow = (i: number) => {
    const command = rows[i];
    if (!command) return;
    palette.close();
    command.run();
  };

  if (fresh) {
    input.addEventListener("input", () => {
      active = 0;
      render();
    });
    input.addEventListener("keydown", (e) => {
      if (e.key === "ArrowDown") active = Math.max(0, Math.min(active + 1, rows.length - 1));
      else if (e.key === "ArrowUp") active = Math.max(active - 1, 0);
      else if (e.key === "Enter") return (e.preventDefault(), runRow(active));
      else if (e.key === "Escape") return (e.preventDefault(), palette.close());
      else return;
      e.preventDefault();
      render();
    });
    backdrop.addEventListener("mousedown", (e) => {
      if (e.target === backdrop) palette.close();
    });
    win.addEventListener("keydown", (e) => {
      if ((e.ctrlKey || e.metaKey) && e.key.toLowerCase() === "k") {
        e.preventDefault();
        if (isOpen()) palette.close();
        else if (deps.active?.() ?? true) palette.open();
      }
    });
    doc.getElementById("cmdk-open")?.addEventListener("click", () => palette.open());
  }
  return palette;
}

export interface ShellActions {
  showTab(name: string): void;
  /** The text of a tab's button as the page shows it. */
  tabText(entry: TabEntry): string;
  scanScreen(): void;
  swapLanguages(): void;
}

/** The shell's own commands: one per tab in tab order, then screen scan and swap. */
export function shellCommands(tabs: readonly TabEntry[], actions: ShellActions): PaletteCommand[] {
  const hinted = (hint: string | undefined) => (hint === undefined ? {} : { hint });
  return [
    ...tabs.map((t, i) => ({
      id: `view:${t.name}`,
      label: `Go to ${actions.tabText(t).trim() || t.name}`,
      keywords: t.name,
      ...hinted(tabHint(i)),
      run: () => actions.showTab(t.name),
    })),
    {
      id: "ocr:screen",
      label: "Scan the screen",
      keywords: "ocr screenshot capture region read",
      hint: "Ctrl+Shift+S",
      run: () => actions.scanScreen(),
    },
    {
      id: "swap",
      label: "Swap the languages",
      keywords: "reverse source target",
      run: () => actions.swapLanguages(),
    },
  ];
}
