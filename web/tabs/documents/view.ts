// The Documents tab: one document of any kind the formats read, translated on this machine with
// its format kept and saved as a download. Finished parts are kept in a job file as the run goes,
// so a stopped or interrupted run resumes where it was.
import {
  DOC_ACCEPT,
  DOC_EXTENSIONS,
  DOC_MIME,
  JOB_CHECKPOINT_EVERY,
  assumedEncodingText,
  docExtension,
  translateDocument,
  type DocExtension,
  type StringTranslator,
} from "../../formats/index";
import { isAbortError, languageByFlores, throwIfAborted } from "../../pipeline/index";
import { el, replaceChildren } from "../../ui/dom";
import { errorMessage, errorReason } from "../../ui/errors";
import { fileFailureReason } from "../../ui/explain";
import type { TabView, ViewController, ViewOptions } from "../../ui/view";
import { QUIET_NOTICE_MS, RateEstimator, etaWords, stillWorkingText } from "../../run/run-status";
import {
  BINARY_DOC_EXTENSIONS,
  fileRunParts,
  progressParts,
  runTranslator,
  type RunTranslate,
} from "../../ui/file-run";
import { jobKey, jobText, parseJobText } from "./jobs";
import { fileSizeText, isTooLarge, tooLargeText } from "../../ui/size-limits";
import { plural, saveOutput, targetPicker, wireFilePicker } from "../../ui/picker";
import { unsavedGuard, watchSaves, type UnsavedChoice, type UnsavedWork } from "../../ui/unsaved";

const DROP_TEXT = "Drop a document here, or click to pick one";
const FORMAT_NOTE = " — translated on this machine, format preserved";
const READING = "Reading the document…";

// The longest the run keeps the page's thread before it lets timers, input and painting run.
const BREATHE_EVERY_MS = 50;
// How often the progress line is brought up to date while no part finishes.
const PROGRESS_REFRESH_MS = 1000;

/** The error line for a file of a kind no translator reads. */
export function notAFormatText(name: string): string {
  const kinds = DOC_EXTENSIONS.map((e) => "." + e).join(", ");
  return `"${name}" is not a format this view can read. Use ${kinds}.`;
}

/** The status after a job from an earlier session was found. */
export function resumeNoteText(parts: number): string {
  return `${parts} finished ${plural(parts, "part", "parts")} from an earlier session — Resume picks up from there.`;
}

const partsKept = (parts: number) =>
  `${parts} finished ${plural(parts, "part is", "parts are")} kept`;

/** The status after Stop. */
export function stoppedText(parts: number): string {
  if (parts === 0) return "Stopped.";
  return `Stopped — ${partsKept(parts)}. Resume picks up from there.`;
}

/**
 * The status after Stop of a run whose file or target is no longer the one chosen: it names the
 * file, and the language when that is what changed.
 */
export function stoppedOtherJobText(name: string, language: string | null, parts: number): string {
  const head = `Stopped "${name}"${language === null ? "" : ` into ${language}`}`;
  if (parts === 0) return `${head}.`;
  const again = language === null ? "Pick it again" : `Pick it again with ${language}`;
  return `${head} — ${partsKept(parts)}. ${again} to resume.`;
}

/**
 * The progress label of a run: `done` of `total` parts, with the time left when known, and a
 * word that the part in hand is taking long when `stillWorking`.
 */
export function docsProgressLabel(
  done: number,
  total: number,
  eta: string | null,
  stillWorking = false,
): string {
  if (total <= 0) return READING;
  const percent = Math.round((done / total) * 100);
  return (
    `${done} of ${total} — ${percent}%` +
    (eta === null ? "" : ` · ${eta} left`) +
    (stillWorking ? ` · ${stillWorkingText("parts")}` : "")
  );
}

/** Builds the tab's markup into its panel. */
export function docsViewTemplate(panel: HTMLElement): void {
  replaceChildren(
    panel,
    targetPicker("docs-to", "Translate the document into"),
    el(
      "div",
      {
        id: "docs-drop",
        role: "button",
        tabindex: 0,
        "aria-label": "Choose or drop a document to translate",
      },
      el("span", { id: "docs-filename" }, DROP_TEXT),
      el("span", { id: "docs-hint" }, docsHint()),
    ),
    el("input", { id: "docs-file", type: "file", accept: DOC_ACCEPT, hidden: true }),
    el(
      "div",
      { class: "action-row" },
      el("button", { id: "docs-run", disabled: true }, "Translate"),
      el("button", { id: "docs-cancel", hidden: true }, "Stop"),
    ),
    el("div", { id: "docs-status", role: "status" }),
    el(
      "div",
      { id: "docs-progress", hidden: true },
      el("progress", { id: "docs-bar", max: 100, value: 0 }),
      el("span", { id: "docs-progress-label" }),
    ),
    el("div", { id: "docs-error", class: "hint", role: "alert", hidden: true }),
    el(
      "div",
      { id: "docs-done", hidden: true },
      el("button", { id: "docs-save" }, "Save the translated file"),
      el("span", { id: "docs-done-note" }),
    ),
  );
}

function docsHint(): string {
  return DOC_EXTENSIONS.map((e) => "." + e).join("  ") + FORMAT_NOTE;
}

/** A finished document, ready to save. */
interface Output {
  name: string;
  bytes: Uint8Array;
  mime: string;
  /** The key of the job whose parts it was made of. */
  key: string;
}

/** What the tab calls besides the shell's services; tests replace them. */
export interface DocsViewDeps {
  save?: (data: Uint8Array, name: string, mime: string) => void;
  /** Asks what to do with a translation not saved yet. */
  ask?: (name: string) => Promise<UnsavedChoice>;
}

/** Opens the tab over its markup in `panel`. */
export function initDocsView(
  panel: HTMLElement,
  options: ViewOptions,
  deps: DocsViewDeps = {},
): ViewController {
  const save = deps.save ?? saveOutput;
  const { commands, clock, onEvent } = options.services;
  const markup = fileRunParts(panel, "docs");
  const { q, to, zone, fileName, hint, input, run, cancel, status, showError } = markup;
  const { progress, bar, progressLabel } = progressParts(markup, "docs");
  const done = q("docs-done");
  const doneNote = q("docs-done-note");

  let file: File | null = null;
  let kind: DocExtension | null = null;
  // The finished parts of the job of the picked file and target. Replaced, never cleared in
  // place, so a run keeps the map it started with whatever is picked meanwhile.
  let parts = new Map<string, string>();
  let resume = false;
  let controller: AbortController | null = null;
  let output: Output | null = null;
  // Whether the person saved the output; a new output is unsaved.
  let outputSaved = false;
  // Counts picks, target changes and run starts; a job load that answers after one is stale.
  let selection = 0;

  const setRunLabel = () => {
    run.textContent = resume ? "Resume" : "Translate";
  };
  // Job file writes go one after another, so that none is overtaken by an earlier one still in
  // flight: a checkpoint by the save at the end of the run, that save by a clear. Failures are
  // let go: the job is only a help for later.
  let jobWrites: Promise<void> = Promise.resolve();
  const writeJob = (write: () => Promise<unknown>): Promise<void> => {
    jobWrites = jobWrites.then(write).then(
      () => undefined,
      () => undefined,
    );
    return jobWrites;
  };
  // A finished output's parts stay in its job file until it is saved or discarded.
  const clearJob = (key: string) => writeJob(() => commands.jobClear(key));
  const saves = watchSaves(onEvent, (text) => showError(text));
  const unsavedChanged = () => options.shell.unsavedChanged?.();
  const forgetOutput = () => {
    output = null;
    done.hidden = true;
    unsavedChanged();
  };
  const saveNow = async (): Promise<boolean> => {
    const kept = output;
    if (!kept) return false;
    const saved = await saves.save(() => save(kept.bytes, kept.name, kept.mime), kept.name);
    if (saved && output === kept) {
      outputSaved = true;
      unsavedChanged();
      void clearJob(kept.key);
    }
    return saved;
  };
  const unsaved = (): UnsavedWork | null => {
    const kept = output;
    if (!kept || outputSaved) return null;
    return { name: kept.name, save: saveNow, discard: () => clearJob(kept.key) };
  };
  const forgetJob = () => {
    parts = new Map();
    resume = false;
    setRunLabel();
  };

  const loadJob = () => {
    if (!file) return;
    const ticket = ++selection;
    commands
      .jobLoad(jobKey(file.name, file.size, to.value))
      .then((text) => {
        const stored = parseJobText(text);
        if (!stored || ticket !== selection) return;
        parts = stored;
        resume = true;
        setRunLabel();
        status.textContent = resumeNoteText(stored.size);
      })
      .catch(() => undefined);
  };

  // A finished translation not saved yet is not dropped without asking.
  const guard = unsavedGuard(() => unsaved(), deps.ask);
  const pick = (picked: File) => guard(() => take(picked));
  const refuse = (name: string, size: number) => guard(() => take({ name, size }));

  // A file, or only the name and size of one too large to be read.
  const take = (picked: File | { name: string; size: number }) => {
    showError("");
    forgetOutput();
    forgetJob();
    // What the status said was about the file before; a run going on will say how it ends.
    if (!controller) status.textContent = "";
    selection++;
    const pickedKind = docExtension(picked.name);
    const refusal =
      pickedKind === null
        ? notAFormatText(picked.name)
        : isTooLarge(picked.name, picked.size)
          ? tooLargeText(picked.name, picked.size)
          : null;
    // Only a file too large to read comes without its bytes.
    if (refusal !== null || !(picked instanceof Blob)) {
      file = null;
      kind = null;
      run.disabled = true;
      fileName.textContent = DROP_TEXT;
      hint.textContent = docsHint();
      showError(refusal ?? tooLargeText(picked.name, picked.size));
      return;
    }
    file = picked;
    kind = pickedKind;
    fileName.textContent = picked.name;
    hint.textContent = `${fileSizeText(picked.size)} · .${pickedKind}${FORMAT_NOTE}`;
    run.disabled = controller !== null;
    loadJob();
  };

  const start = async () => {
    if (!file || !kind || controller) return;
    showError("");
    forgetOutput();
    const target = to.value;
    const tier = options.tier();
    const runFile = file;
    const runKind = kind;
    const key = jobKey(runFile.name, runFile.size, target);
    const runParts = parts;
    const runSelection = ++selection;
    const ctl = new AbortController();
    controller = ctl;
    run.disabled = true;
    cancel.hidden = false;
    progress.hidden = false;
    bar.value = 0;
    progressLabel.textContent = READING;
    status.textContent = "";

    const checkpoint = () => {
      if (runParts.size === 0) return;
      const json = jobText(runParts);
      void writeJob(() => commands.jobSave(key, json));
    };
    // Set once the run's glossary is loaded, before the document is read.
    let translate: RunTranslate | null = null;
    let breathedAt = clock.now();
    const breathe = async () => {
      await new Promise<void>((resolve) => clock.setTimeout(resolve, 0));
      breathedAt = clock.now();
    };
    const rate = new RateEstimator();
    let lastTime: number | null = null;
    let lastDone = 0;
    let checkpointDone = 0;
    // The translators tell their progress after each group of parts; the bar and the count move
    // with every part answered, so that they always say what a Stop keeps.
    let told = { done: 0, total: 0 };
    let answered = 0;
    let shownDone = 0;
    // When the count last moved, and the time left it was shown with.
    let movedAt = clock.now();
    let etaAtMove: number | null = null;
    const showProgress = () => {
      const { total } = told;
      bar.value = total > 0 ? Math.round((shownDone / total) * 100) : 0;
      const quiet = clock.now() - movedAt;
      const left = etaAtMove === null ? null : etaAtMove - quiet;
      // Once the time it said is up, or nothing moved for long, it says that it is still at it.
      const passed = left !== null && left <= 0;
      progressLabel.textContent = docsProgressLabel(
        shownDone,
        total,
        passed ? null : etaWords(left),
        passed || (total > 0 && quiet >= QUIET_NOTICE_MS),
      );
    };
    const moved = () => {
      shownDone = Math.min(told.done + answered, told.total);
      movedAt = clock.now();
      etaAtMove = rate.remainingMs(told.total - shownDone);
      showProgress();
    };
    const refresh = clock.setInterval(showProgress, PROGRESS_REFRESH_MS);
    const translator: StringTranslator = {
      translate: async (strings) => {
        const answers: string[] = [];
        for (const source of strings) {
          const known = runParts.get(source);
          if (known !== undefined) {
            answers.push(known);
            answered++;
            moved();
            // Parts answered from the map never wait for the engine; a long run of them (a
            // resumed job, a file of repeated lines) would otherwise hold the page.
            if (clock.now() - breathedAt >= BREATHE_EVERY_MS) await breathe();
            continue;
          }
          throwIfAborted(ctl.signal);
          const result = await translate!(source);
          runParts.set(source, result.text);
          answers.push(result.text);
          answered++;
          moved();
        }
        return answers;
      },
      onProgress: (doneParts, total) => {
        const now = clock.now();
        const grown = doneParts - lastDone;
        if (lastTime !== null && grown > 0) {
          for (let i = 0; i < grown; i++) rate.add((now - lastTime) / grown);
        }
        lastTime = now;
        lastDone = doneParts;
        if (doneParts - checkpointDone >= JOB_CHECKPOINT_EVERY) {
          checkpointDone = doneParts;
          checkpoint();
        }
        told = { done: doneParts, total };
        answered = 0;
        moved();
      },
    };

    // Whether what the view shows still belongs to the job this run works on.
    const current = () => runSelection === selection;
    // Whether the file and target chosen now are those of this run, picked again or not.
    const sameJob = () => file !== null && jobKey(file.name, file.size, to.value) === key;
    // The run's parts become those of the chosen job again; a job load still on its way would
    // only bring an older copy of them.
    const retake = () => {
      if (current() || !sameJob()) return current();
      selection++;
      parts = runParts;
      return true;
    };
    try {
      translate = await runTranslator(options, { target, tier, signal: ctl.signal });
      const bytes = new Uint8Array(await runFile.arrayBuffer());
      const result = await translateDocument(runKind, bytes, translator, {
        fileName: runFile.name,
        target,
      });
      const binary = BINARY_DOC_EXTENSIONS.includes(runKind);
      const textFile = result.textFile;
      output = {
        name: result.name,
        bytes: result.bytes,
        mime: binary
          ? DOC_MIME[runKind] || "application/octet-stream"
          : `text/plain;charset=${textFile?.encoding ?? "utf-8"}`,
        key,
      };
      outputSaved = false;
      unsavedChanged();
      doneNote.textContent =
        textFile?.assumed === undefined
          ? `${result.name} is ready.`
          : `${result.name} is ready. ${assumedEncodingText(textFile.assumed)}`;
      done.hidden = false;
      status.textContent = "Done.";
      // The finished parts stay in memory for another run of the same job, and in the job file
      // until the output is saved or discarded: a window that goes away before then (its web
      // process ended) offers them again when the file is picked.
      if (retake()) resume = false;
      checkpoint();
    } catch (e) {
      if (isAbortError(e)) {
        checkpoint();
        // What the bar counts is what is kept; before the bar counts, what the job held.
        const kept = told.total > 0 ? shownDone : runParts.size;
        if (retake()) {
          resume = runParts.size > 0;
          status.textContent = stoppedText(kept);
        } else {
          // The line names the file stopped: the one chosen now is another.
          const language = target === to.value ? null : languageByFlores(target).nameEn;
          const stopped = stoppedOtherJobText(runFile.name, language, kept);
          status.textContent = resume ? `${stopped} ${resumeNoteText(parts.size)}` : stopped;
        }
      } else {
        console.error("[docs] translation failed:", errorReason(e));
        showError(`Translating this document failed: ${fileFailureReason(errorMessage(e))}`);
        status.textContent = "";
      }
    } finally {
      clock.clearInterval(refresh);
      controller = null;
      cancel.hidden = true;
      run.disabled = !file;
      progress.hidden = true;
      setRunLabel();
    }
  };

  wireFilePicker(zone, input, pick);
  to.addEventListener("change", () => {
    selection++;
    forgetJob();
    status.textContent = "";
    loadJob();
  });
  run.addEventListener("click", () => void start());
  cancel.addEventListener("click", () => controller?.abort());
  q("docs-save").addEventListener("click", () => void saveNow());

  return { accept: pick, refuse, unsaved };
}

/** The tab as the shell plugs it in. */
export const docsView: TabView = { template: docsViewTemplate, init: initDocsView };
