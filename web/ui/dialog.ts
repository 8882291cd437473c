// What every dialog and prompt of the pages does alike: Escape closes the one opened last, and
// closing gives the focus back to what had it before. A prompt that hides or removes the
// focused control and gives the focus to nobody leaves it on the page's body, where WebKit
// starts its next focus move from the end of the page.

export interface PromptOptions {
  /** The dialog's or prompt's element; the focus counts as its own while inside it. */
  element: HTMLElement;
  /** Hides or removes the element. */
  hide(): void;
  /** Takes the focus once the prompt shows; without it the focus stays where it was. */
  focus?: HTMLElement;
  /**
   * Takes the focus back when what had it before is gone by then (removed from the page,
   * hidden, or disabled), or when nothing but the page had it.
   */
  fallback?: () => HTMLElement | null | undefined;
  /** Runs once the prompt has closed, however it closed. */
  onClose?(): void;
}

export interface Prompt {
  close(): void;
  readonly isOpen: boolean;
}

interface Opened {
  prompt: Prompt;
  element: HTMLElement;
}

// The open prompts of each page, oldest first, and the one Escape listener each page needs.
const openPrompts = new WeakMap<Document, Opened[]>();

function stackOf(doc: Document): Opened[] {
  let stack = openPrompts.get(doc);
  if (!stack) {
    const fresh: Opened[] = [];
    openPrompts.set(doc, (stack = fresh));
    // Bubbling, so a control that answers Escape itself (and prevents its default) keeps it.
    doc.addEventListener("keydown", (e) => {
      if (e.key !== "Escape" || e.defaultPrevented) return;
      // A prompt whose element has left the page went with its view; Escape is not its own.
      while (fresh.length > 0 && !fresh[fresh.length - 1]!.element.isConnected) fresh.pop();
      const top = fresh[fresh.length - 1];
      if (!top) return;
      e.preventDefault();
      top.prompt.close();
    });
  }
  return stack;
}

/** Whether a person could put the focus on this element now. */
function focusable(node: HTMLElement | null | undefined): node is HTMLElement {
  if (!node || !node.isConnected) return false;
  if ((node as HTMLButtonElement).disabled) return false;
  return node.closest("[hidden]") === null;
}

/**
 * Shows a dialog or prompt (the caller has made it visible): notes what has the focus, moves
 * the focus in when asked to, and closes on Escape until `close` runs.
 */
export function openPrompt(options: PromptOptions): Prompt {
  const doc = options.element.ownerDocument;
  const stack = stackOf(doc);
  const before = doc.activeElement;
  const opener = before instanceof HTMLElement && before !== doc.body ? before : null;
  let open = true;

  const prompt: Prompt = {
    get isOpen() {
      return open;
    },
    close() {
      if (!open) return;
      open = false;
      const at = stack.findIndex((o) => o.prompt === prompt);
      if (at >= 0) stack.splice(at, 1);
      const focusNow = doc.activeElement;
      // The focus went somewhere else meanwhile (a click beside an inline prompt): it stays there.
      const hadFocus =
        focusNow === null || focusNow === doc.body || options.element.contains(focusNow);
      options.hide();
      if (hadFocus) {
        const back = focusable(opener) ? opener : options.fallback?.();
        if (focusable(back)) back.focus();
      }
      options.onClose?.();
    },
  };
  stack.push({ prompt, element: options.element });
  options.focus?.focus();
  return prompt;
}
