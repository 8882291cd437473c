// What the file tabs (Documents, PDF, Pictures, Batch; Dub its default target) share: the drop
// zone with its hidden file input, the target picker, the error line and saving a result.
import { LANGUAGES } from "../pipeline/index";
import { el } from "./dom";
import { saveBlob } from "./download";

/** The target picked when a tab opens. */
export const DEFAULT_TARGET = "spa_Latn";

/** The target picker: one option per language (FLORES code, English name), Spanish chosen. */
export function targetPicker(id: string, label: string): HTMLSelectElement {
  const select = el(
    "select",
    { id, "aria-label": label },
    ...LANGUAGES.map((l) => el("option", { value: l.flores }, l.nameEn)),
  );
  select.value = DEFAULT_TARGET;
  return select;
}

/**
 * Makes `zone` open `input` on a click, Enter or Space, and take a dropped file. While files are
 * dragged over it the zone carries the class "over". A drop takes its first file; the input takes
 * its first file and is reset, so picking the same file again is a new pick.
 */
export function wireFilePicker(
  zone: HTMLElement,
  input: HTMLInputElement,
  onFile: (file: File) => void,
): void {
  wireFilesPicker(zone, input, (files) => {
    if (files[0]) onFile(files[0]);
  });
}

/** As `wireFilePicker`, handing on every file of a drop or a pick (none are not handed on). */
export function wireFilesPicker(
  zone: HTMLElement,
  input: HTMLInputElement,
  onFiles: (files: File[]) => void,
): void {
  zone.addEventListener("click", () => input.click());
  zone.addEventListener("keydown", (e) => {
    if (e.key !== "Enter" && e.key !== " ") return;
    e.preventDefault();
    input.click();
  });
  zone.addEventListener("dragover", (e) => {
    e.preventDefault();
    zone.classList.add("over");
  });
  zone.addEventListener("dragleave", (e) => {
    // Moving onto the zone's own text is not leaving it.
    if (e.relatedTarget instanceof Node && zone.contains(e.relatedTarget)) return;
    zone.classList.remove("over");
  });
  zone.addEventListener("drop", (e) => {
    e.preventDefault();
    // The zone takes the file whatever its kind; the window's routing by kind stays out of it.
    e.stopPropagation();
    zone.classList.remove("over");
    const files = [...(e.dataTransfer?.files ?? [])];
    if (files.length > 0) onFiles(files);
  });
  input.addEventListener("change", () => {
    const files = [...(input.files ?? [])];
    input.value = "";
    if (files.length > 0) onFiles(files);
  });
}

/** How long a saved result's blob URL stays valid after the download started. */
export const SAVE_URL_LIFETIME_MS = 1000;

/** Offers bytes or text as a download under `name`. */
export function saveOutput(data: Uint8Array | string, name: string, mime: string): void {
  const part: BlobPart = typeof data === "string" ? data : new Uint8Array(data);
  saveBlob(new Blob([part], { type: mime }), name, document, SAVE_URL_LIFETIME_MS);
}

/** "part" or "parts" by count. */
export const plural = (n: number, one: string, many: string): string => (n === 1 ? one : many);

/** The setter of a tab's error line: the text as text, the line hidden while it is empty. */
export function errorLine(line: HTMLElement): (text: string) => void {
  return (text) => {
    line.textContent = text;
    line.hidden = text === "";
  };
}
