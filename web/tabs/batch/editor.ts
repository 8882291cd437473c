// The Batch tab's correction dialog: a finished text output edited by hand and written back.
import { el } from "../../ui/dom";

export interface BatchEditorOptions {
  fileName: string;
  outputName: string;
  text: string;
  /** Writes the corrected text; true closes the dialog, false keeps it open. */
  save(text: string): Promise<boolean>;
}

/** Opens the dialog over the page; it closes on Cancel, Escape, a click beside it, or a save. */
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

  const close = () => {
    overlay.remove();
    document.removeEventListener("keydown", onKey, true);
  };
  const onKey = (e: KeyboardEvent) => {
    if (e.key !== "Escape") return;
    e.preventDefault();
    close();
  };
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
  document.addEventListener("keydown", onKey, true);
  document.body.append(overlay);
  area.focus();
  return overlay;
}
