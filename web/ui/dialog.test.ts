// @vitest-environment happy-dom
import { afterEach, describe, expect, it } from "vitest";
import { openPrompt, type Prompt } from "./dialog";
import { el } from "./dom";

const escape = (target: EventTarget = document.activeElement ?? document.body) =>
  target.dispatchEvent(
    new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true }),
  );

/** A page with a button that opens a prompt holding a text box and a Cancel button. */
function page() {
  const opener = el("button", { type: "button" }, "Open");
  const other = el("button", { type: "button" }, "Elsewhere");
  const box = el("textarea");
  const cancel = el("button", { type: "button" }, "Cancel");
  const card = el("div", { role: "dialog", hidden: true }, box, cancel);
  document.body.replaceChildren(opener, other, card);
  opener.focus();
  let closed = 0;
  const open = (options: { focus?: boolean; fallback?: HTMLElement } = {}): Prompt => {
    card.hidden = false;
    return openPrompt({
      element: card,
      hide: () => (card.hidden = true),
      ...(options.focus ? { focus: box } : {}),
      ...(options.fallback ? { fallback: () => options.fallback } : {}),
      onClose: () => closed++,
    });
  };
  return { opener, other, box, cancel, card, open, closed: () => closed };
}

afterEach(() => document.body.replaceChildren());

describe("a prompt", () => {
  type Page = ReturnType<typeof page>;
  it.each([
    ["Escape in its text box", (p: Page) => escape(p.box)],
    ["its Cancel button", (p: Page, prompt: Prompt) => (p.cancel.focus(), prompt.close())],
    ["Escape on the page itself", (p: Page) => (p.box.blur(), escape())],
  ])("closed by %s gives the focus back to what opened it", (_, closeIt) => {
    const p = page();
    const prompt = p.open({ focus: true });
    expect(document.activeElement).toBe(p.box);
    closeIt(p, prompt);
    expect(p.card.hidden).toBe(true);
    expect(prompt.isOpen).toBe(false);
    expect(p.closed()).toBe(1);
    expect(document.activeElement).toBe(p.opener);
  });

  it.each([
    ["removed", (opener: HTMLElement) => opener.remove()],
    ["hidden", (opener: HTMLElement) => (opener.hidden = true)],
    ["disabled", (opener: HTMLElement) => ((opener as HTMLButtonElement).disabled = true)],
  ])("gives the focus to its fallback when the opener was %s meanwhile", (_, loseIt) => {
    const p = page();
    const prompt = p.open({ focus: true, fallback: p.other });
    loseIt(p.opener);
    escape(p.box);
    expect(prompt.isOpen).toBe(false);
    expect(document.activeElement).toBe(p.other);
  });

  it("leaves the focus where a person put it outside the prompt", () => {
    const p = page();
    const prompt = p.open();
    // An inline prompt keeps the focus where it was; the person then moves on.
    expect(document.activeElement).toBe(p.opener);
    p.other.focus();
    prompt.close();
    expect(document.activeElement).toBe(p.other);
  });

  it("closes one prompt per Escape, the newest first", () => {
    const p = page();
    const first = p.open({ focus: true });
    const inner = el("button", { type: "button" }, "Inner");
    const second = el("div", {}, inner);
    document.body.append(second);
    const top = openPrompt({ element: second, hide: () => second.remove(), focus: inner });
    escape(inner);
    expect([first.isOpen, top.isOpen]).toEqual([true, false]);
    // The focus goes back to the first prompt's text box, which had it.
    expect(document.activeElement).toBe(p.box);
    escape(p.box);
    expect(first.isOpen).toBe(false);
    expect(document.activeElement).toBe(p.opener);
  });

  it("leaves an Escape that a control inside answered itself", () => {
    const p = page();
    const prompt = p.open({ focus: true });
    p.box.addEventListener("keydown", (e) => e.preventDefault());
    escape(p.box);
    expect(prompt.isOpen).toBe(true);
  });
});
