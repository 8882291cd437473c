// The Pictures tab: one picture read by this computer's text recognition, its text cut into
// units, and each unit translated in turn under its source line.
import { isAbortError, throwIfAborted } from "../../pipeline/index";
import { unlessAborted } from "../../ui/abortable";
import { fileRunParts, readAsBase64, runTranslator } from "../../ui/file-run";
import { targetPicker, wireFilePicker } from "../../ui/picker";
import { el, replaceChildren } from "../../ui/dom";
import { errorMessage } from "../../ui/errors";
import { fileSizeText, isTooLarge, tooLargeText } from "../../ui/size-limits";
import type { TabView, ViewController, ViewOptions } from "../../ui/view";
import { onlyFooterLines, pictureLines } from "../../pictures/clean";
import {
  declaredPictureSize,
  isTiffFile,
  isUnopenablePicture,
  PICTURE_ACCEPT,
  PICTURE_EXTENSIONS,
  pictureExtension,
} from "../../pictures/files";

const DROP_TEXT = "Drop a picture here, or click to pick one";
const DROP_HINT = "PNG · JPEG · WebP · GIF · BMP · TIFF — read by this computer, never uploaded";
const PENDING = "· translating ·";
const NO_TEXT =
  "No readable text was found in this picture. Photograph the text straight on, filling the frame, in even light — or try a screenshot instead.";
const ONLY_FOOTER =
  "The only text found in this picture looked like a page's footer (a phone number, an address or a web address) and was left out.";

/** The error line for a picture format the app cannot open. */
export function unopenablePictureText(name: string): string {
  return `"${name}" is a format this app cannot open (iPhones shoot HEIC by default). Export or share it as JPEG or PNG first.`;
}

/** The error line for a file that is not a picture. */
export function notAPictureText(name: string): string {
  return `"${name}" is not a picture. Use ${PICTURE_EXTENSIONS.map((e) => `.${e}`).join(", ")}.`;
}

/** The drop zone's hint once a picture is chosen: its size. */
export function pictureSizeText(bytes: number): string {
  return `${fileSizeText(bytes)} — read by this computer, never uploaded`;
}

/** Builds the tab's markup into its panel: every id the view uses, Read disabled, Stop hidden. */
export const PICS_VIEW_HTML = (panel: HTMLElement): void => {
  replaceChildren(
    panel,
    el(
      "div",
      { id: "pics-view" },
      el("div", { class: "lang-row" }, targetPicker("pics-to", "Translate the picture into")),
      el(
        "div",
        {
          id: "pics-drop",
          class: "pics-drop",
          role: "button",
          tabindex: 0,
          "aria-label": "Choose or drop a picture to translate",
        },
        el("img", { id: "pics-preview", alt: "", hidden: true }),
        el("strong", { id: "pics-filename" }, DROP_TEXT),
        el("span", { id: "pics-hint" }, DROP_HINT),
      ),
      el("input", { id: "pics-file", type: "file", accept: PICTURE_ACCEPT, hidden: true }),
      el(
        "div",
        { class: "pics-actions" },
        el("button", { id: "pics-run", disabled: true }, "Read and translate"),
        el("button", { id: "pics-cancel", hidden: true }, "Stop"),
        el("span", { id: "pics-status", role: "status" }),
      ),
      el("div", { id: "pics-error", class: "hint", role: "alert", hidden: true }),
      el("div", { id: "pics-rows" }),
    ),
  );
};

// A picture with more pixels than this gets no preview. The preview is at most 180 pixels tall,
// but the web view would hold the picture decoded in full for as long as it shows it (400 MB for
// 10000 × 10000) and decode it again on the page's thread as the page changes. Photographs and
// screenshots stay well below it.
const PREVIEW_MAX_PIXELS = 50_000_000;

/**
 * What the preview shows for a picture: the file itself, or nothing for a TIFF file (which the
 * web view cannot draw) and for one whose header declares more than PREVIEW_MAX_PIXELS (read
 * from its first bytes, without decoding it). Its name shows either way.
 */
export async function previewSource(file: Blob): Promise<Blob | null> {
  const head = new Uint8Array(await file.slice(0, 65536).arrayBuffer());
  if (isTiffFile(head)) return null;
  const size = declaredPictureSize(head);
  return size && size.width * size.height > PREVIEW_MAX_PIXELS ? null : file;
}

// Run ids are the page's own: a stop the native side kept for a run that had already ended must
// not meet a run of a later page with the same number.
const RUN_PREFIX = `pictures-${Date.now().toString(36)}-${Math.random().toString(36).slice(2)}`;

/** What the tab calls besides the shell's services; tests replace them. */
export interface PicsViewDeps {
  readFile?: (file: Blob) => Promise<string>;
  objectUrls?: Pick<typeof URL, "createObjectURL" | "revokeObjectURL">;
  preview?: (file: Blob) => Promise<Blob | null>;
}

/** Opens the tab over its markup in `panel`. */
export function initPicsView(
  panel: HTMLElement,
  options: ViewOptions,
  deps: PicsViewDeps = {},
): ViewController {
  const readFile = deps.readFile ?? readAsBase64;
  const urls = deps.objectUrls ?? URL;
  const previewOf = deps.preview ?? previewSource;
  const { commands } = options.services;
  const markup = fileRunParts(panel, "pics");
  const { to, zone, fileName, hint, input, run, cancel, status, showError } = markup;
  const preview = markup.q<HTMLImageElement>("pics-preview");
  const rows = markup.q("pics-rows");

  let file: File | null = null;
  let controller: AbortController | null = null;
  let previewUrl: string | null = null;
  let recognitions = 0;
  let previews = 0;

  // The preview of the picture chosen last; one chosen before it that is still being prepared
  // is not shown.
  const showPreview = (picked: File | null) => {
    const shown = ++previews;
    if (previewUrl !== null) urls.revokeObjectURL(previewUrl);
    previewUrl = null;
    preview.removeAttribute("src");
    preview.hidden = true;
    if (!picked) return;
    void previewOf(picked)
      .catch(() => picked)
      .then((source) => {
        if (shown !== previews || source === null) return;
        previewUrl = urls.createObjectURL(source);
        preview.src = previewUrl;
        preview.hidden = false;
      });
  };

  // A refused file leaves nothing of the picture before it chosen or shown.
  const forget = (message: string) => {
    file = null;
    run.disabled = true;
    fileName.textContent = DROP_TEXT;
    hint.textContent = DROP_HINT;
    showPreview(null);
    showError(message);
  };

  const accept = (picked: File | null | undefined) => {
    if (!picked) return;
    take(picked);
  };

  // A picture picked, dropped or handed over by its name and size alone (one too large to read).
  const take = (picked: File | { name: string; size: number }) => {
    // The running run's rows go with the picture they came from, so the run goes too.
    controller?.abort();
    controller = null;
    cancel.hidden = true;
    showError("");
    rows.replaceChildren();
    status.textContent = "";
    // The size is checked before anything of the file is read, the preview included.
    const refusal = isUnopenablePicture(picked.name)
      ? unopenablePictureText(picked.name)
      : pictureExtension(picked.name) === null
        ? notAPictureText(picked.name)
        : isTooLarge(picked.name, picked.size)
          ? tooLargeText(picked.name, picked.size)
          : null;
    // Only a file too large to read comes without its bytes.
    if (refusal !== null || !(picked instanceof Blob)) {
      return forget(refusal ?? tooLargeText(picked.name, picked.size));
    }
    file = picked;
    fileName.textContent = picked.name;
    hint.textContent = pictureSizeText(picked.size);
    showPreview(picked);
    run.disabled = false;
  };

  // The recognition runs on in the native side unless it is told to stop, taking the cores the
  // next picture needs, so Stop (or a new picture) stops it there too.
  const recognize = async (base64: string, signal: AbortSignal): Promise<string> => {
    throwIfAborted(signal);
    const runId = `${RUN_PREFIX}-${++recognitions}`;
    const stop = () => void commands.ocrFileCancel(runId).catch(() => undefined);
    signal.addEventListener("abort", stop, { once: true });
    try {
      return await unlessAborted(commands.ocrFile(base64, runId), signal);
    } finally {
      signal.removeEventListener("abort", stop);
    }
  };

  const start = async () => {
    if (!file || controller) return;
    const picture = file;
    showError("");
    rows.replaceChildren();
    const target = to.value;
    const tier = options.tier();
    const ctl = new AbortController();
    const signal = ctl.signal;
    controller = ctl;
    run.disabled = true;
    cancel.hidden = false;
    status.textContent = "Reading the picture…";
    // A new picture chosen meanwhile owns the view; this run then only ends.
    const current = () => controller === ctl;

    try {
      const base64 = await unlessAborted(readFile(picture), signal);
      const text = await recognize(base64, signal);
      const units = pictureLines(text);
      if (units.length === 0) {
        showError(onlyFooterLines(text) ? ONLY_FOOTER : NO_TEXT);
        status.textContent = "";
        return;
      }
      const targets = units.map((unit) => {
        const dst = el("p", { class: "pics-dst pending", dir: "auto" }, PENDING);
        rows.append(
          el("div", { class: "pics-row" }, el("p", { class: "pics-src", dir: "auto" }, unit), dst),
        );
        return dst;
      });
      const translate = await runTranslator(options, { target, tier, signal });
      for (const [i, unit] of units.entries()) {
        throwIfAborted(signal);
        status.textContent = `Translating — ${i + 1} of ${units.length}`;
        const result = await translate(unit);
        const dst = targets[i]!;
        dst.textContent = result.text;
        dst.classList.remove("pending");
      }
      status.textContent = "Done.";
    } catch (e) {
      if (!current()) return;
      if (isAbortError(e)) {
        status.textContent = "Stopped.";
      } else {
        showError(`Reading this picture failed: ${errorMessage(e)}`);
        status.textContent = "";
      }
    } finally {
      if (current()) {
        // A unit still waiting when the run ended will not get its translation.
        for (const dst of rows.querySelectorAll(".pics-dst.pending"))
          dst.closest(".pics-row")?.remove();
        controller = null;
        cancel.hidden = true;
        run.disabled = !file;
      }
    }
  };

  // A picture the web view cannot draw after all (a damaged one) leaves no broken-image icon.
  preview.addEventListener("error", () => {
    preview.hidden = true;
  });

  wireFilePicker(zone, input, accept);
  run.addEventListener("click", () => void start());
  cancel.addEventListener("click", () => controller?.abort());

  return { accept, refuse: (name, size) => take({ name, size }) };
}

/** The tab as the shell plugs it in. */
export const picsView: TabView = { template: PICS_VIEW_HTML, init: initPicsView };
