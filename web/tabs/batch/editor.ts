// The Batch tab's correction dialog: a finished text output edited by hand and written back.
import { openPrompt } from "../../ui/dialog";
import { el } from "../../ui/dom";

export interface BatchEditorOptions {
  fileName: string;
  outputName: string;
  text: string;
  /** Writes the corrected text; true closes the dialog, false keeps it open. */
  save(text: string): Promise<boolean>;
  /** Takes the focus when the dialog closes and the button that opened it is gone. */
  returnFocus?: () => HTMLElement | null | undefined;
}

/**
 * Opens the dialog over the page; it closes on Cancel, Escape, a click beside it, or a save,
 * and gives the focus back to what opened it.
 */
export function openBatchEditor(options: BatchEditorOptions): HTMLElement {
  const area = el("textarea", {
    class: "batch-editor__text",
    "aria-label": "Translated text",
    dir: "auto",
  });
  area.value = options.text;
  const cancel = el("button", { type: "button" }, "Cancel");
  const save = el("button", { type: "button", class: "primary" }, "Save to the file");
  const box = el(
    "div",
    {
      class: "batch-editor__box",
      role: "dialog",
      "aria-modal": "true",
      "aria-label": `Edit the translation of ${options.fileName}`,
    },
    el("h3", {}, options.outputName),
    el("p", {}, "Your correction is written to the file on disk. The original stays where it was."),
    area,
    el("div", { class: "action-row" }, cancel, save),
  );
  const overlay = el("div", { class: "batch-editor" }, box);

  document.body.append(overlay);
  const dialog = openPrompt({
    element: overlay,
    hide: () => overlay.remove(),
    focus: area,
    ...(options.returnFocus ? { fallback: options.returnFocus } : {}),
  });
  const close = () => dialog.close();
  cancel.addEventListener("click", close);
  overlay.addEventListener("click", (e) => {
    if (e.target === overlay) close();
  });
  save.addEventListener("click", () => {
    save.disabled = true;
    void options.save(area.value).then((ok) => {
      save.disabled = false;
      if (ok) close();
    });
  });
  return overlay;
}
