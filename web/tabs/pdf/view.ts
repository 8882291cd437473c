// The PDF tab: the text layer of one PDF read page by page on this machine, each paragraph
// translated and shown under its page as soon as it is done, the whole saved as plain text.
import { floresToBcp47, isAbortError, throwIfAborted } from "../../pipeline/index";
import { el, replaceChildren } from "../../ui/dom";
import { fileFailureReason } from "../../ui/explain";
import { errorMessage } from "../../ui/errors";
import type { TabView, ViewController, ViewOptions } from "../../ui/view";
import { RateEstimator, etaWords } from "../../run/run-status";
import { fileRunParts, progressParts, runTranslator } from "../../ui/file-run";
import { extractPdfPages, type PdfPageText } from "./extract";
import { isScanPage } from "./text";
import { fileSizeText, isTooLarge, tooLargeText } from "../../ui/size-limits";
import { plural, saveOutput, targetPicker, wireFilePicker } from "../../ui/picker";
import { unsavedGuard, watchSaves, type UnsavedChoice, type UnsavedWork } from "../../ui/unsaved";

export { extractPdfPages, type PdfPageText } from "./extract";
export {
  PDF_SCAN_CHARS,
  continuesBlock,
  groupPdfBlocks,
  groupPdfLines,
  isRtlLine,
  pdfLineText,
  type PdfLine,
  type PdfTextItem,
} from "./text";

const DROP_TEXT = "Drop a PDF here, or click to pick one";
const DROP_HINT = "Read page by page on this machine — nothing is uploaded";
const PENDING = "· translating ·";
const NO_TEXT_LAYER =
  "This PDF has no text layer — every page is a scan. Pelundra reads pictures with your computer’s own recognizer: open the Pictures tab and give it a screenshot or an exported page image.";
const HAS_LETTER = /\p{L}/u;
const PDF_NAME = /\.pdf$/i;

/** The error line for a file that is not a PDF. */
export function notAPdfText(name: string): string {
  return `"${name}" is not a PDF. For Word files and subtitles use the Documents tab; for a photo or screenshot use Pictures.`;
}

/** The status when some pages are scans. */
export function scansSkippedText(dropped: number, all: number): string {
  return `${dropped} of ${all} pages are scans with no text layer and will be skipped.`;
}

/** The status after Stop. */
export function pdfStoppedText(pages: number): string {
  if (pages === 0) return "Stopped.";
  return `Stopped — ${pages} finished ${plural(pages, "page is", "pages are")} still saveable.`;
}

/** The saved text: each page with text under "— page <n> —", paragraphs apart by blank lines. */
export function pdfSaveText(pages: readonly PdfPageText[]): string {
  return pages
    .map((p) => ({ page: p.page, texts: p.blocks.filter((t) => t.trim() !== "") }))
    .filter((p) => p.texts.length > 0)
    .map((p) => [`— page ${p.page} —`, ...p.texts].join("\n\n"))
    .join("\n\n");
}

/** The saved file's name: the PDF's name without ".pdf", the target's BCP-47 tag, ".txt". */
export function pdfOutputName(pdfName: string, target: string): string {
  return `${pdfName.replace(PDF_NAME, "")}.${floresToBcp47(target)}.txt`;
}

/** Builds the tab's markup into its panel. */
export function pdfViewTemplate(panel: HTMLElement): void {
  replaceChildren(
    panel,
    targetPicker("pdf-to", "Translate the PDF into"),
    el(
      "div",
      {
        id: "pdf-drop",
        role: "button",
        tabindex: 0,
        "aria-label": "Choose or drop a PDF to translate",
      },
      el("span", { id: "pdf-filename" }, DROP_TEXT),
      el("span", { id: "pdf-hint" }, DROP_HINT),
    ),
    el("input", { id: "pdf-file", type: "file", accept: ".pdf,application/pdf", hidden: true }),
    el(
      "div",
      { class: "action-row" },
      el("button", { id: "pdf-run", disabled: true }, "Translate"),
      el("button", { id: "pdf-cancel", hidden: true }, "Stop"),
      el("button", { id: "pdf-save", hidden: true }, "Save the translation"),
    ),
    el("div", { id: "pdf-status", role: "status" }),
    el(
      "div",
      { id: "pdf-progress", hidden: true },
      el("progress", { id: "pdf-bar", max: 100, value: 0 }),
      el("span", { id: "pdf-progress-label" }),
    ),
    el("div", { id: "pdf-error", class: "hint", role: "alert", hidden: true }),
    el("div", { id: "pdf-pages" }),
  );
}

/** What the tab calls besides the shell's services; tests replace them. */
export interface PdfViewDeps {
  extract?: typeof extractPdfPages;
  save?: (text: string, name: string, mime: string) => void;
  /** Asks what to do with a translation not saved yet. */
  ask?: (name: string) => Promise<UnsavedChoice>;
}

/** Opens the tab over its markup in `panel`. */
export function initPdfView(
  panel: HTMLElement,
  options: ViewOptions,
  deps: PdfViewDeps = {},
): ViewController {
  const extract = deps.extract ?? extractPdfPages;
  const save = deps.save ?? saveOutput;
  const { clock, onEvent } = options.services;
  const markup = fileRunParts(panel, "pdf");
  const { to, zone, fileName, hint, input, run, cancel, status, showError } = markup;
  const { progress, bar, progressLabel } = progressParts(markup, "pdf");
  const saveButton = markup.q<HTMLButtonElement>("pdf-save");
  const pagesBox = markup.q("pdf-pages");

  let file: File | null = null;
  let controller: AbortController | null = null;
  const finished: PdfPageText[] = [];
  // Fixed when a run starts, so a later pick or target change does not rename what it made.
  let outputName = "";
  // Whether the finished pages as they stand were saved; a page finished since is not.
  let pagesSaved = false;
  const saves = watchSaves(onEvent, (text) => showError(text));
  const unsavedChanged = () => options.shell.unsavedChanged?.();

  const clearPages = () => {
    pagesBox.replaceChildren();
    finished.length = 0;
    saveButton.hidden = true;
    unsavedChanged();
  };

  const saveNow = async (): Promise<boolean> => {
    if (!file || finished.length === 0) return false;
    const count = finished.length;
    const text = pdfSaveText(finished);
    const name = outputName;
    const saved = await saves.save(() => save(text, name, "text/plain;charset=utf-8"), name);
    if (saved && finished.length === count) {
      pagesSaved = true;
      unsavedChanged();
    }
    return saved;
  };
  const unsaved = (): UnsavedWork | null =>
    finished.length > 0 && !pagesSaved ? { name: outputName, save: saveNow } : null;

  // Translated pages not saved yet are not dropped without asking.
  const guard = unsavedGuard(() => unsaved(), deps.ask);
  const pick = (picked: File) => guard(() => take(picked));
  const refuse = (name: string, size: number) => guard(() => take({ name, size }));

  // A file, or only the name and size of one too large to be read.
  const take = (picked: File | { name: string; size: number }) => {
    showError("");
    clearPages();
    status.textContent = "";
    const refusal = !PDF_NAME.test(picked.name)
      ? notAPdfText(picked.name)
      : isTooLarge(picked.name, picked.size)
        ? tooLargeText(picked.name, picked.size)
        : null;
    // Only a file too large to read comes without its bytes.
    if (refusal !== null || !(picked instanceof Blob)) {
      file = null;
      run.disabled = true;
      fileName.textContent = DROP_TEXT;
      hint.textContent = DROP_HINT;
      showError(refusal ?? tooLargeText(picked.name, picked.size));
      return;
    }
    file = picked;
    fileName.textContent = picked.name;
    hint.textContent = `${fileSizeText(picked.size)} — read page by page on this machine`;
    run.disabled = controller !== null;
  };

  const start = async () => {
    if (!file || controller) return;
    const runFile = file;
    showError("");
    clearPages();
    const target = to.value;
    const tier = options.tier();
    outputName = pdfOutputName(runFile.name, target);
    const ctl = new AbortController();
    const signal = ctl.signal;
    controller = ctl;
    run.disabled = true;
    cancel.hidden = false;
    progress.hidden = false;
    bar.value = 0;
    status.textContent = "";
    progressLabel.textContent = "Reading the PDF…";

    try {
      const translate = await runTranslator(options, { target, tier, signal });
      const pages = await extract(
        await runFile.arrayBuffer(),
        (i, n) => {
          progressLabel.textContent = `Reading page ${i} of ${n}…`;
          bar.value = Math.round((i / n) * 10);
        },
        signal,
      );
      const kept = pages.filter((p) => !isScanPage(p.blocks));
      if (kept.length === 0) {
        showError(NO_TEXT_LAYER);
        return;
      }
      if (kept.length < pages.length) {
        status.textContent = scansSkippedText(pages.length - kept.length, pages.length);
      }

      const total = kept.reduce((n, p) => n + p.blocks.filter((b) => HAS_LETTER.test(b)).length, 0);
      const rate = new RateEstimator();
      let done = 0;
      let lastDoneAt: number | null = null;
      for (const page of kept) {
        throwIfAborted(signal);
        pagesBox.append(el("h3", { class: "pdf-page-head" }, `Page ${page.page}`));
        const texts: string[] = [];
        for (const block of page.blocks) {
          throwIfAborted(signal);
          if (!HAS_LETTER.test(block)) {
            pagesBox.append(el("p", { class: "pdf-block pdf-block--asis", dir: "auto" }, block));
            texts.push(block);
            continue;
          }
          const paragraph = el("p", { class: "pdf-block pending", dir: "auto" }, PENDING);
          pagesBox.append(paragraph);
          const result = await translate(block);
          paragraph.textContent = result.text;
          paragraph.classList.remove("pending");
          texts.push(result.text);
          done++;
          const now = clock.now();
          if (lastDoneAt !== null) rate.add(now - lastDoneAt);
          lastDoneAt = now;
          bar.value = 10 + Math.round((done / Math.max(1, total)) * 90);
          const eta = etaWords(rate.remainingMs(total - done));
          progressLabel.textContent = `Page ${page.page} — ${done} of ${total} paragraphs${eta === null ? "" : ` · ${eta} left`}`;
        }
        finished.push({ page: page.page, blocks: texts });
        pagesSaved = false;
        saveButton.hidden = false;
        unsavedChanged();
      }
      status.textContent = "Done.";
    } catch (e) {
      if (isAbortError(e)) {
        status.textContent = pdfStoppedText(finished.length);
      } else {
        showError(`Reading this PDF failed: ${fileFailureReason(errorMessage(e))}`);
      }
    } finally {
      // A paragraph still waiting for its translation when the run ended will not get one.
      for (const p of pagesBox.querySelectorAll(".pdf-block.pending")) p.remove();
      controller = null;
      cancel.hidden = true;
      run.disabled = !file;
      progress.hidden = true;
    }
  };

  wireFilePicker(zone, input, pick);
  run.addEventListener("click", () => void start());
  cancel.addEventListener("click", () => controller?.abort());
  saveButton.addEventListener("click", () => void saveNow());

  return { accept: pick, refuse, unsaved };
}

/** The tab as the shell plugs it in. */
export const pdfView: TabView = { template: pdfViewTemplate, init: initPdfView };
