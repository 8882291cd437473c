// Asking what to do with a finished translation that has not been saved, before it would be lost
// (another file picked, the window closed), as desktop editors ask: Save, Discard or Cancel.
import type { DesktopEvents } from "../desktop/commands";
import type { UnlistenFn } from "../desktop/bridge";
import { el } from "./dom";

export type UnsavedChoice = "save" | "discard" | "cancel";

/** What a view's unsaved work is, as the question names it. */
export type UnsavedKind = "translation" | "transcript";

/** A view's finished translation that no save has kept yet. */
export interface UnsavedWork {
  /** The name the translation is saved under. */
  name: string;
  /** A transcript that was not translated is named so; a translation by default. */
  kind?: UnsavedKind;
  /** Saves it; true once the file stands where the person saved it. */
  save(): Promise<boolean>;
  /** Lets go of what is kept for it besides the view (a job file), once the person discarded it. */
  discard?(): Promise<void>;
}

/** The dialog's question for a translation (or a transcript) saved as `name`. */
export function unsavedQuestion(name: string, kind: UnsavedKind = "translation"): string {
  return `Save the ${kind} "${name}" before it is lost?`;
}

export const UNSAVED_NOTE = "It has not been saved yet. If you go on without saving, it is gone.";

/**
 * Shows the question over the page and answers with the button pressed. Escape and a click
 * beside the box answer "cancel"; the focus goes back to where it was.
 */
export function askUnsaved(
  name: string,
  kind: UnsavedKind = "translation",
  doc: Document = document,
): Promise<UnsavedChoice> {
  const back = doc.activeElement instanceof HTMLElement ? doc.activeElement : null;
  const save = el("button", { type: "button", id: "unsaved-save" }, "Save");
  const discard = el("button", { type: "button", id: "unsaved-discard" }, "Discard");
  const cancel = el("button", { type: "button", id: "unsaved-cancel" }, "Cancel");
  const box = el(
    "div",
    {
      class: "unsaved-ask__box",
      role: "alertdialog",
      "aria-modal": "true",
      "aria-labelledby": "unsaved-ask-title",
      "aria-describedby": "unsaved-ask-note",
    },
    el("h3", { id: "unsaved-ask-title" }, unsavedQuestion(name, kind)),
    el("p", { id: "unsaved-ask-note" }, UNSAVED_NOTE),
    el("div", { class: "action-row" }, save, discard, cancel),
  );
  const overlay = el("div", { class: "unsaved-ask", id: "unsaved-ask" }, box);
  const buttons = [save, discard, cancel];

  return new Promise((resolve) => {
    const answer = (choice: UnsavedChoice) => {
      overlay.remove();
      doc.removeEventListener("keydown", onKey, true);
      if (back?.isConnected) back.focus();
      resolve(choice);
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") {
        e.preventDefault();
        e.stopPropagation();
        answer("cancel");
      } else if (e.key === "Tab") {
        // The focus stays on the three buttons while the question is open.
        e.preventDefault();
        const at = buttons.indexOf(doc.activeElement as HTMLButtonElement);
        const step = e.shiftKey ? buttons.length - 1 : 1;
        buttons[(Math.max(at, 0) + step) % buttons.length]!.focus();
      }
    };
    save.addEventListener("click", () => answer("save"));
    discard.addEventListener("click", () => answer("discard"));
    cancel.addEventListener("click", () => answer("cancel"));
    overlay.addEventListener("click", (e) => {
      if (e.target === overlay) answer("cancel");
    });
    doc.addEventListener("keydown", onKey, true);
    doc.body.append(overlay);
    save.focus();
  });
}

/** How a view hears the desktop's events. */
export type OnEvent = <K extends keyof DesktopEvents>(
  event: K,
  handler: (payload: DesktopEvents[K]) => void,
) => Promise<UnlistenFn>;

/** What a tab says when the file `name` could not be written, with the system's reason. */
export function saveFailedText(name: string, reason: string): string {
  return `"${name}" could not be saved: ${reason}`;
}

/** Saves through the web view's download and hears how the save ended. */
export interface SaveWatch {
  /**
   * Starts a save of the file `name` (`start` offers the download, at once) and answers, once
   * the desktop says the download is over, whether the file was saved (false when the person
   * cancelled the dialog or the write failed).
   */
  save(start: () => void, name: string): Promise<boolean>;
}

/**
 * Listens to the desktop's word on downloads from now on, so that a save started later is heard
 * of however soon it ends. Downloads end in the order they were offered. A save that failed is
 * told to `failed` in words, for the tab to show.
 */
export function watchSaves(onEvent: OnEvent, failed: (text: string) => void): SaveWatch {
  const waiting: ((end: { saved: boolean; error?: string | undefined }) => void)[] = [];
  void onEvent("download-ended", (e) =>
    waiting.shift()?.({ saved: e?.saved === true, error: e?.error }),
  ).catch(() => undefined);
  return {
    save: (start, name) =>
      new Promise<boolean>((resolve) => {
        waiting.push(({ saved, error }) => {
          if (!saved && typeof error === "string" && error !== "") {
            failed(saveFailedText(name, error));
          }
          resolve(saved);
        });
        start();
      }),
  };
}

/**
 * Before `work` would be lost: nothing to ask when there is none; else asks, and on "save" saves
 * it. True when the caller may go on (saved or discarded), false to keep everything as it is
 * (cancelled, or the save did not happen).
 */
export async function settleUnsaved(
  work: UnsavedWork | null,
  ask: (name: string, kind?: UnsavedKind) => Promise<UnsavedChoice> = askUnsaved,
): Promise<boolean> {
  if (!work) return true;
  const choice = await ask(work.name, work.kind);
  if (choice === "discard") {
    await work.discard?.();
    return true;
  }
  if (choice === "cancel") return false;
  return work.save();
}

/**
 * Runs what would drop a view's unsaved work (taking another file) only once the person has
 * answered for it: at once when there is none. While the question is open, the last action asked
 * for waits in place of the earlier ones.
 */
export function unsavedGuard(
  unsaved: () => UnsavedWork | null,
  ask?: (name: string, kind?: UnsavedKind) => Promise<UnsavedChoice>,
): (action: () => void) => void {
  let waiting: (() => void) | null = null;
  return (action) => {
    const work = unsaved();
    if (!work) return action();
    const asking = waiting !== null;
    waiting = action;
    if (asking) return;
    void settleUnsaved(work, ask).then((goOn) => {
      const next = waiting;
      waiting = null;
      if (goOn) next?.();
    });
  };
}
