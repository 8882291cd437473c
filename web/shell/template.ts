// The main window's markup: the first-run install screen and the main interface with its app
// bar, tab buttons, the views' panels and the Translate tab. Both screens start hidden.
import { el, replaceChildren } from "../ui/dom";
import type { InstallPitch } from "../ui/texts";
import { PRIVACY_TOOLTIP } from "../ui/texts";
import type { TabEntry } from "./tabs";

function installScreen(pitch: InstallPitch, pitchText: string): HTMLElement {
  return el(
    "div",
    { id: "install" },
    el("h2", {}, pitch.title),
    el("p", { id: "install-pitch" }, pitchText),
    el("button", { id: "install-btn" }, pitch.button),
    el("button", { id: "install-cancel", hidden: true }, "Cancel"),
    el(
      "div",
      { id: "progress-wrap", class: "progress-wrap" },
      el("div", { class: "progress-track" }, el("div", { id: "progress-bar" })),
      el("div", { id: "progress-label" }),
    ),
    el("div", { id: "install-error", class: "hint" }),
  );
}

function appBar(): HTMLElement {
  return el(
    "header",
    { class: "app-bar" },
    el(
      "div",
      { class: "app-brand" },
      el("span", { class: "app-mark", "aria-hidden": "true" }),
      el("span", { class: "app-name" }, "Pelundra"),
    ),
    el(
      "span",
      { class: "app-privacy", title: PRIVACY_TOOLTIP },
      el("span", { class: "app-privacy__dot" }),
      "On device",
    ),
    el(
      "button",
      { id: "cmdk-open", class: "app-kbd", type: "button", "aria-label": "Open commands" },
      "Commands ",
      el("kbd", {}, "Ctrl K"),
    ),
  );
}

function tabButtons(tabs: readonly TabEntry[]): HTMLElement {
  return el(
    "div",
    { class: "view-tabs", role: "tablist", "aria-label": "Views" },
    ...tabs.map((t) => {
      const selected = t.name === "translate";
      return el(
        "button",
        {
          id: `tab-${t.name}`,
          class: selected ? "active" : null,
          role: "tab",
          "aria-controls": `view-${t.name}`,
          "aria-selected": String(selected),
        },
        t.label,
      );
    }),
  );
}

function panel(name: string, hidden: boolean, ...children: HTMLElement[]): HTMLElement {
  return el(
    "div",
    { id: `view-${name}`, role: "tabpanel", "aria-labelledby": `tab-${name}`, hidden },
    ...children,
  );
}

function translateTab(): HTMLElement[] {
  return [
    el(
      "div",
      { class: "lang-row" },
      el("select", { id: "from", "aria-label": "Translate from" }),
      el(
        "button",
        { id: "swap", type: "button", title: "Swap languages", "aria-label": "Swap languages" },
        "⇄",
      ),
      el("select", { id: "to", "aria-label": "Translate to" }),
      el("select", {
        id: "topic",
        "aria-label": "Topic dictionary",
        title:
          "Add an expert dictionary for a subject. It downloads once from Wikidata (free), stays on this device, and suggests terms found in your text.",
      }),
    ),
    el("div", { id: "topic-ask", class: "hint", "aria-live": "polite" }),
    el(
      "div",
      { class: "panes" },
      el(
        "div",
        { class: "pane" },
        el("textarea", {
          id: "input",
          "aria-label": "Text to translate",
          placeholder: "Type or paste text — Ctrl+Shift+T translates the clipboard from anywhere",
          spellcheck: "false",
        }),
        el(
          "button",
          {
            id: "mic",
            type: "button",
            "aria-pressed": "false",
            "aria-label": "Start voice input",
            title: "Voice input (on-device) — click to toggle, hold to talk",
          },
          "🎤",
        ),
        el("span", { id: "stt-status", role: "status" }),
        el(
          "div",
          { id: "stt-install", role: "dialog", "aria-label": "Install voice input" },
          el("p", { id: "stt-install-copy" }),
          el(
            "div",
            { class: "stt-install-actions" },
            el("button", { id: "stt-install-btn" }, "Install voice input"),
            el("button", { id: "stt-install-cancel" }, "Cancel"),
          ),
          el("div", { id: "stt-install-status" }),
        ),
      ),
      el(
        "div",
        { id: "result-pane", class: "pane pane--result" },
        el("div", { id: "run-status", hidden: true }),
        el(
          "div",
          {
            id: "result",
            class: "placeholder",
            contenteditable: "true",
            spellcheck: "false",
            role: "textbox",
            "aria-label": "Translation",
            "aria-live": "polite",
          },
          "Translation appears here",
        ),
        // Outside #result: form controls inside an editable element would be typed into.
        el("div", { id: "live-terms", class: "lt-panel", hidden: true }),
        el(
          "button",
          {
            id: "speak",
            type: "button",
            "aria-pressed": "false",
            "aria-label": "Speak this translation aloud",
            title: "Speak (system voice)",
          },
          "🔊",
        ),
      ),
    ),
    el("div", { id: "warnings", role: "status", "aria-live": "polite" }),
    el("div", { id: "topic-chips", class: "hint", "aria-live": "polite" }),
    el("div", { id: "error", role: "alert" }),
    el(
      "div",
      { class: "action-row" },
      el("button", { id: "translate" }, "Translate"),
      el(
        "button",
        {
          id: "stop",
          type: "button",
          hidden: true,
          title: "Keep the finished sentences; do not start the next",
        },
        "Stop",
      ),
      el("span", { class: "hint" }, "Ctrl+Enter"),
      el(
        "button",
        { id: "ocr-btn", title: "Translate text on your screen (Ctrl+Shift+S)" },
        "⛶ Scan screen",
      ),
      el("span", { id: "chip" }, el("span", { class: "dot" }), el("span", { id: "chip-text" })),
      el("span", { id: "ocr-note" }, "from screenshot"),
    ),
  ];
}

/**
 * Writes the whole screen into `app`. The views' panels come empty; each view builds its own
 * markup into its panel. `pitchText` is the install pitch paragraph for the sizes known now.
 */
export function writeTemplate(
  app: HTMLElement,
  tabs: readonly TabEntry[],
  pitch: InstallPitch,
  pitchText: string,
): void {
  const others = tabs.filter((t) => t.name !== "translate").map((t) => panel(t.name, true));
  replaceChildren(
    app,
    installScreen(pitch, pitchText),
    el(
      "div",
      { id: "main-ui" },
      appBar(),
      tabButtons(tabs),
      ...others,
      panel("translate", false, ...translateTab()),
    ),
  );
}
