// @vitest-environment happy-dom
import "fake-indexeddb/auto";
import { readFileSync } from "node:fs";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { deferred } from "../../../tests/support/deferred";
import { docsViewTemplate, initDocsView } from "./view";
import { jobKey, jobText } from "./jobs";
import {
  fakeAsk,
  fakeEngine,
  fakeViewOptions,
  freshPanel,
  manualClock,
  pickFile,
  takesTime,
  type FakeEngine,
} from "../../../tests/support/web/view-kit";
import type { Clock } from "../../ui/view";

const $ = <T extends HTMLElement = HTMLElement>(id: string) => document.getElementById(id) as T;
const text = (id: string) => $(id).textContent;

/** A TXT file of `count` lines "Line <n> of the notes." (or the lines given). */
function notes(count: number, name = "notes.txt", lines?: string[]): File {
  const body = lines ?? Array.from({ length: count }, (_, i) => `Line ${i + 1} of the notes.`);
  return new File([body.join("\n") + "\n"], name, { type: "text/plain" });
}

interface Saved {
  bytes: Uint8Array;
  name: string;
  mime: string;
}

function openView(
  engine: FakeEngine = fakeEngine(),
  jobs = new Map<string, string>(),
  clock?: Clock,
) {
  const panel = freshPanel();
  docsViewTemplate(panel);
  const fake = fakeViewOptions(engine, jobs);
  if (clock) fake.options.services.clock = clock;
  const saved: Saved[] = [];
  const asking = fakeAsk();
  const view = initDocsView(panel, fake.options, {
    save: (bytes, name, mime) => saved.push({ bytes, name, mime }),
    ask: asking.ask,
  });
  const setTarget = (code: string) => {
    $<HTMLSelectElement>("docs-to").value = code;
    $("docs-to").dispatchEvent(new Event("change"));
  };
  const finished = () =>
    vi.waitFor(() => expect($<HTMLButtonElement>("docs-cancel").hidden).toBe(true));
  return { ...fake, engine, view, saved, setTarget, finished, asking };
}

const run = () => $("docs-run").click();

beforeEach(() => {
  vi.restoreAllMocks();
});

describe("picking a document", () => {
  it("refuses a kind no translator reads, naming every kind it can, as text", () => {
    openView();
    const name = '<img src=x onerror="window.pwned=1">notes.tsv';
    pickFile($("docs-file"), new File(["a\tb"], name));
    expect(text("docs-error")).toBe(
      `"${name}" is not a format this view can read. Use .docx, .pptx, .xlsx, .epub, .xlf, .xliff, .rtf, .srt, .vtt, .txt, .md, .csv.`,
    );
    expect($("docs-error").hidden).toBe(false);
    expect($("docs-error").querySelector("img")).toBeNull();
    expect($<HTMLButtonElement>("docs-run").disabled).toBe(true);
    expect(text("docs-filename")).toBe("Drop a document here, or click to pick one");
  });

  it("forgets what the status said about the file before", async () => {
    const { finished } = openView();
    pickFile($("docs-file"), notes(1));
    run();
    await finished();
    expect(text("docs-status")).toBe("Done.");
    pickFile($("docs-file"), new File(["a"], "notes.tsv"));
    await vi.waitFor(() => expect(text("docs-status")).toBe(""));
  });

  it("shows the name and size of a document it reads and enables Translate", async () => {
    const { jobLoad } = openView();
    pickFile($("docs-file"), new File(["x".repeat(2150)], "Report.DOCX"));
    expect(text("docs-filename")).toBe("Report.DOCX");
    expect(text("docs-hint")).toBe("2.1 KB · .docx — translated on this machine, format preserved");
    expect($<HTMLButtonElement>("docs-run").disabled).toBe(false);
    expect(jobLoad).toHaveBeenCalledWith("Report.DOCX|2150|spa_Latn");
    // A file of a few words never reads as "0.0 KB".
    pickFile($("docs-file"), new File(["Thank you."], "note.txt"));
    expect(text("docs-hint")).toBe(
      "10 bytes · .txt — translated on this machine, format preserved",
    );
  });

  it.each([
    ["a click", new MouseEvent("click", { bubbles: true }), 1],
    ["Enter", new KeyboardEvent("keydown", { key: "Enter", bubbles: true }), 1],
    ["Space", new KeyboardEvent("keydown", { key: " ", bubbles: true }), 1],
    ["another key", new KeyboardEvent("keydown", { key: "a", bubbles: true }), 0],
  ])("opens the file chooser on %s on the drop zone", (_, event, opened) => {
    openView();
    const chooser = vi.spyOn($<HTMLInputElement>("docs-file"), "click");
    $("docs-drop").dispatchEvent(event);
    expect(chooser).toHaveBeenCalledTimes(opened);
  });

  it("lights the drop zone while a file is over it, also over its own text", () => {
    openView();
    const zone = $("docs-drop");
    zone.dispatchEvent(new Event("dragover", { bubbles: true, cancelable: true }));
    expect(zone.classList.contains("over")).toBe(true);
    const leave = (to: Element | null) => {
      const e = new Event("dragleave", { bubbles: true });
      Object.defineProperty(e, "relatedTarget", { value: to });
      zone.dispatchEvent(e);
    };
    leave($("docs-filename"));
    expect(zone.classList.contains("over")).toBe(true);
    leave(document.body);
    expect(zone.classList.contains("over")).toBe(false);
  });

  it("takes the first file dropped on the drop zone and keeps it from the window's routing", () => {
    openView();
    const routed = vi.fn();
    window.addEventListener("drop", routed);
    const drop = new Event("drop", { bubbles: true, cancelable: true });
    const files = [notes(2), notes(1, "other.txt")];
    Object.defineProperty(drop, "dataTransfer", { value: { files } });
    $("docs-drop").classList.add("over");
    $("docs-drop").dispatchEvent(drop);
    expect(text("docs-filename")).toBe("notes.txt");
    expect($("docs-drop").classList.contains("over")).toBe(false);
    expect(routed).not.toHaveBeenCalled();
    window.removeEventListener("drop", routed);
  });
});

describe("a run", () => {
  it("translates a document, offers it for saving and keeps its job until it is saved", async () => {
    const { saved, jobs, setTarget, finished, engine, emit } = openView();
    setTarget("fra_Latn");
    pickFile($("docs-file"), notes(3));
    run();
    await finished();
    expect(text("docs-status")).toBe("Done.");
    expect(text("docs-done-note")).toBe("notes.fr.txt is ready.");
    expect($("docs-done").hidden).toBe(false);
    expect($("docs-progress").hidden).toBe(true);
    await vi.waitFor(() => expect(JSON.parse(jobs.get("notes.txt|63|fra_Latn")!)).toHaveLength(3));

    $("docs-save").click();
    emit("download-ended", { saved: true });
    await vi.waitFor(() => expect(jobs.size).toBe(0));
    expect(saved).toHaveLength(1);
    expect(saved[0]!.name).toBe("notes.fr.txt");
    expect(saved[0]!.mime).toBe("text/plain;charset=utf-8");
    expect(new TextDecoder().decode(saved[0]!.bytes)).toBe(
      "«Line 1 of the notes.»\n«Line 2 of the notes.»\n«Line 3 of the notes.»\n",
    );

    // The finished parts stay in memory until another pick or target.
    run();
    await finished();
    expect(engine.sent).toHaveLength(3);
    expect(text("docs-run")).toBe("Translate");
  });

  it("saves a binary kind with its own type", async () => {
    const { saved, finished } = openView();
    // Read by path: under happy-dom the page's URL class is not one the file system takes.
    const docx = new Uint8Array(
      readFileSync(`${import.meta.dirname}/../../../tests/fixtures/office/sample.docx`),
    );
    pickFile($("docs-file"), new File([docx], "sample.docx"));
    run();
    await finished();
    $("docs-save").click();
    expect(saved[0]).toMatchObject({
      name: "sample.es.docx",
      mime: "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
    });
  });

  // Written by iconv (tests/fixtures/encodings/make-fixtures).
  const encodedFixture = (name: string) =>
    new Uint8Array(
      readFileSync(`${import.meta.dirname}/../../../tests/fixtures/encodings/${name}`),
    );

  it.each<[string, string, string, string]>([
    // The file does not say its encoding and the detector is not sure of it: said on the line.
    [
      "ru.koi8-r.txt",
      "text/plain;charset=utf-8",
      "utf-8",
      "ru.koi8-r.es.txt is ready. Its text was read as KOI8-R: the file does not say its encoding. If letters look wrong, save it as UTF-8 and translate it again.",
    ],
    // A mark says the encoding; UTF-16 is written back as UTF-16.
    ["fr.utf-16be.txt", "text/plain;charset=utf-16be", "utf-16be", "fr.utf-16be.es.txt is ready."],
  ])("reads %s in its encoding and says how", async (name, mime, encoding, note) => {
    const { engine, saved, finished } = openView();
    pickFile($("docs-file"), new File([encodedFixture(name)], name));
    run();
    await finished();
    expect(text("docs-done-note")).toBe(note);
    expect(engine.sent.join("\n")).toMatch(/^(Привет, мир!|Où est passée la clé \?)$/m);
    $("docs-save").click();
    expect(saved[0]!.mime).toBe(mime);
    const written = new TextDecoder(encoding, { fatal: true }).decode(saved[0]!.bytes);
    expect(written).toMatch(/^«(Привет, мир!|Où est passée la clé \?)»$/m);
  });

  it("asks the engine once for a part that occurs forty times", async () => {
    const { engine, saved, finished } = openView();
    pickFile($("docs-file"), notes(0, "same.txt", Array(40).fill("The same sentence.")));
    run();
    await finished();
    expect(engine.sent).toEqual(["The same sentence."]);
    $("docs-save").click();
    expect(new TextDecoder().decode(saved[0]!.bytes).split("\n").slice(0, 40)).toEqual(
      Array(40).fill("«The same sentence.»"),
    );
  });

  it("keeps the target and output name it started with when the target changes", async () => {
    const engine = fakeEngine();
    engine.hold((t) => t.startsWith("Line 2 "));
    const { jobs, setTarget, finished } = openView(engine);
    setTarget("fra_Latn");
    pickFile($("docs-file"), notes(3));
    run();
    await vi.waitFor(() => expect(engine.held).toHaveLength(1));
    setTarget("deu_Latn");
    engine.held[0]!.answer();
    await finished();
    expect(text("docs-done-note")).toBe("notes.fr.txt is ready.");
    await vi.waitFor(() => expect([...jobs.keys()]).toEqual(["notes.txt|63|fra_Latn"]));
  });

  it("shows a failure as text and reuses what was finished on the next run", async () => {
    const engine = fakeEngine();
    engine.failOn((t) => t.startsWith("Line 3 "), "engine exploded <b>here</b>");
    const { finished } = openView(engine);
    pickFile($("docs-file"), notes(4));
    run();
    await finished();
    expect(text("docs-error")).toBe(
      "Translating this document failed: engine exploded <b>here</b>",
    );
    expect($("docs-error").querySelector("b")).toBeNull();
    expect(text("docs-status")).toBe("");
    expect(engine.sent).toHaveLength(3);

    engine.failOn(() => false, null);
    run();
    await finished();
    expect(text("docs-status")).toBe("Done.");
    expect(engine.sent.slice(3)).toEqual(["Line 3 of the notes.", "Line 4 of the notes."]);
  });
});

describe("a part the engine takes long over", () => {
  const STILL = "still working — long parts take longer on this device";
  // One second a part; the engine then holds one part back until it gives up on it.
  it.each([
    {
      when: "once the time it said is up",
      held: "Line 25 ",
      before: "24 of 40 — 60% · less than a minute left",
      // 16 parts at one second each were left.
      wait: 16_000,
      after: `24 of 40 — 60% · ${STILL}`,
    },
    {
      when: "after twenty seconds without a part, before it can say the time",
      held: "Line 1 ",
      before: "0 of 40 — 0%",
      wait: 20_000,
      after: `0 of 40 — 0% · ${STILL}`,
    },
  ])("says it is still at it $when, and a time-out in words", async (c) => {
    const time = manualClock();
    const engine = fakeEngine();
    takesTime(engine, time.advance, 1000);
    engine.hold((t) => t.startsWith(c.held));
    const { finished } = openView(engine, new Map(), time.clock);
    pickFile($("docs-file"), notes(40));
    run();
    await vi.waitFor(() => expect(engine.held).toHaveLength(1));
    // The part held began a second ago.
    time.tick(c.wait - 1001);
    expect(text("docs-progress-label")).toBe(c.before);
    time.tick(1);
    expect(text("docs-progress-label")).toBe(c.after);
    engine.held[0]!.fail("translation timed out");
    await finished();
    expect(text("docs-error")).toBe(
      "Translating this document failed: the translation engine did not answer in time; try again",
    );
  });
});

describe("checkpoints, Stop and Resume", () => {
  const pairsIn = (json: string) => (JSON.parse(json) as unknown[]).length;

  it("saves the finished parts every 32 parts, as progress comes in steps of 8, and all at the end", async () => {
    const { jobSave, finished } = openView();
    const file = notes(70);
    pickFile($("docs-file"), file);
    run();
    await finished();
    const key = jobKey("notes.txt", file.size, "spa_Latn");
    await vi.waitFor(() => expect(jobSave).toHaveBeenCalledTimes(3));
    expect(jobSave.mock.calls.map(([key, json]) => [key, pairsIn(json)])).toEqual([
      [key, 32],
      [key, 64],
      [key, 70],
    ]);
  });

  it("writes one job file write after the other, so the save at the end is the one that stays", async () => {
    const { jobs, jobSave, finished } = openView();
    // The first checkpoint's write is slow: it must not land after the save at the end.
    const slow = deferred<null>();
    jobSave.mockImplementationOnce((key: string, json: string) =>
      slow.promise.then(() => {
        jobs.set(key, json);
        return null;
      }),
    );
    const file = notes(40);
    pickFile($("docs-file"), file);
    run();
    await finished();
    expect(jobSave).toHaveBeenCalledTimes(1);
    slow.resolve(null);
    await vi.waitFor(() => expect(jobSave).toHaveBeenCalledTimes(2));
    await vi.waitFor(() =>
      expect(pairsIn(jobs.get(jobKey("notes.txt", file.size, "spa_Latn"))!)).toBe(40),
    );
  });

  it("keeps the 30 finished parts when stopped during the 31st, and a restart resumes them", async () => {
    const engine = fakeEngine();
    engine.hold((t) => t.startsWith("Line 31 "));
    const first = openView(engine);
    const file = notes(40);
    pickFile($("docs-file"), file);
    run();
    await vi.waitFor(() => expect(engine.held).toHaveLength(1));
    // The bar counts every part answered, though the translator tells them eight at a time.
    expect(text("docs-progress-label")).toMatch(/^30 of 40 — 75%( ·|$)/);
    expect($<HTMLProgressElement>("docs-bar").value).toBe(75);
    $("docs-cancel").click();
    await first.finished();
    expect(text("docs-status")).toBe(
      "Stopped — 30 finished parts are kept. Resume picks up from there.",
    );
    expect(text("docs-run")).toBe("Resume");
    expect($("docs-error").hidden).toBe(true);
    const stored = first.jobs.get(jobKey("notes.txt", file.size, "spa_Latn"));
    expect(JSON.parse(stored!)).toHaveLength(30);
    // The engine answers after Stop; that answer is not kept.
    engine.held[0]!.answer();

    // The app again, with the job files of before.
    const later = fakeEngine();
    openView(later, first.jobs);
    pickFile($("docs-file"), notes(40));
    await vi.waitFor(() => expect(text("docs-run")).toBe("Resume"));
    expect(text("docs-status")).toBe(
      "30 finished parts from an earlier session — Resume picks up from there.",
    );
    run();
    await vi.waitFor(() => expect(text("docs-status")).toBe("Done."));
    expect(later.sent).toEqual(
      Array.from({ length: 10 }, (_, i) => `Line ${i + 31} of the notes.`),
    );
    expect(text("docs-run")).toBe("Translate");
  });

  it("reads one part as singular", async () => {
    const engine = fakeEngine();
    engine.hold((t) => t.startsWith("Line 2 "));
    const { finished } = openView(engine);
    pickFile($("docs-file"), notes(3));
    run();
    await vi.waitFor(() => expect(engine.held).toHaveLength(1));
    $("docs-cancel").click();
    await finished();
    expect(text("docs-status")).toBe(
      "Stopped — 1 finished part is kept. Resume picks up from there.",
    );
  });

  // A Stop after another file or target was chosen says which job it stopped, and what the job
  // chosen now holds; the stopped job is found again by choosing it.
  it.each([
    {
      change: "another file",
      choose: (view: ReturnType<typeof openView>) =>
        pickFile($("docs-file"), notes(2, "other.txt")),
      line: 'Stopped "notes.txt" — 2 finished parts are kept. Pick it again to resume. 1 finished part from an earlier session — Resume picks up from there.',
      back: (view: ReturnType<typeof openView>) => pickFile($("docs-file"), notes(3)),
    },
    {
      change: "another target",
      choose: (view: ReturnType<typeof openView>) => view.setTarget("deu_Latn"),
      line: 'Stopped "notes.txt" into French — 2 finished parts are kept. Pick it again with French to resume.',
      back: (view: ReturnType<typeof openView>) => view.setTarget("fra_Latn"),
    },
  ])("names the stopped file when $change was chosen during the run", async (c) => {
    const engine = fakeEngine();
    engine.hold((t) => t.startsWith("Line 3 "));
    const jobs = new Map([[jobKey("other.txt", 42, "fra_Latn"), jobText(new Map([["a", "b"]]))]]);
    const view = openView(engine, jobs);
    view.setTarget("fra_Latn");
    pickFile($("docs-file"), notes(3));
    run();
    await vi.waitFor(() => expect(engine.held).toHaveLength(1));
    c.choose(view);
    await vi.waitFor(() => expect(view.jobLoad).toHaveBeenCalledTimes(2));
    $("docs-cancel").click();
    await view.finished();
    expect(text("docs-status")).toBe(c.line);
    c.back(view);
    await vi.waitFor(() =>
      expect(text("docs-status")).toBe(
        "2 finished parts from an earlier session — Resume picks up from there.",
      ),
    );
  });

  it("says only Stopped when nothing was finished", async () => {
    const engine = fakeEngine();
    engine.hold(() => true);
    const { jobSave, finished } = openView(engine);
    pickFile($("docs-file"), notes(3));
    run();
    await vi.waitFor(() => expect(engine.held).toHaveLength(1));
    $("docs-cancel").click();
    await finished();
    expect(text("docs-status")).toBe("Stopped.");
    expect(text("docs-run")).toBe("Translate");
    expect(jobSave).not.toHaveBeenCalled();
  });

  it.each([
    ["another target", "notes.txt", 3, "fra_Latn"],
    ["a renamed file", "renamed.txt", 3, "spa_Latn"],
    ["a changed size", "notes.txt", 4, "spa_Latn"],
  ])("starts from nothing for %s", async (_, name, lines, target) => {
    const jobs = new Map([[jobKey("notes.txt", 63, "spa_Latn"), jobText(new Map([["a", "b"]]))]]);
    const { setTarget, jobLoad } = openView(fakeEngine(), jobs);
    setTarget(target);
    pickFile($("docs-file"), notes(lines, name));
    await vi.waitFor(() => expect(jobLoad).toHaveBeenCalled());
    await Promise.resolve();
    expect(text("docs-run")).toBe("Translate");
    expect(text("docs-status")).toBe("");
  });

  it("finds the job again when the target is changed back", async () => {
    const jobs = new Map([[jobKey("notes.txt", 63, "spa_Latn"), jobText(new Map([["a", "b"]]))]]);
    const { setTarget } = openView(fakeEngine(), jobs);
    pickFile($("docs-file"), notes(3));
    await vi.waitFor(() => expect(text("docs-run")).toBe("Resume"));
    setTarget("fra_Latn");
    expect(text("docs-run")).toBe("Translate");
    expect(text("docs-status")).toBe("");
    setTarget("spa_Latn");
    await vi.waitFor(() => expect(text("docs-run")).toBe("Resume"));
    expect(text("docs-status")).toBe(
      "1 finished part from an earlier session — Resume picks up from there.",
    );
  });

  it.each([
    ["null", null],
    ["text that is not JSON", "{oops"],
    ["an object", '{"a":"b"}'],
    ["an empty array", "[]"],
  ])("ignores a job file holding %s", async (_, stored) => {
    const { jobLoad } = openView();
    jobLoad.mockResolvedValueOnce(stored);
    pickFile($("docs-file"), notes(3));
    await vi.waitFor(() => expect(jobLoad).toHaveBeenCalled());
    await Promise.resolve();
    expect(text("docs-run")).toBe("Translate");
  });
});

describe("a job load that answers late", () => {
  const stored = jobText(new Map([["Line 1 of the notes.", "«from the job»"]]));

  it.each([
    ["another file was picked", () => pickFile($("docs-file"), notes(2, "other.txt"))],
    ["another target was chosen", () => setTargetTo("fra_Latn")],
    ["the run started", () => run()],
  ])("is dropped when %s meanwhile", async (_, change) => {
    const { jobLoad, engine, finished } = openView();
    const late = deferred<string | null>();
    jobLoad.mockReturnValueOnce(late.promise);
    pickFile($("docs-file"), notes(1));
    change();
    late.resolve(stored);
    await late.promise;
    await Promise.resolve();
    expect(text("docs-run")).toBe("Translate");
    expect(text("docs-status")).not.toMatch(/earlier session/);
    if (!$<HTMLButtonElement>("docs-cancel").hidden) {
      await finished();
      expect(engine.sent).toEqual(["Line 1 of the notes."]);
    }
  });

  function setTargetTo(code: string) {
    $<HTMLSelectElement>("docs-to").value = code;
    $("docs-to").dispatchEvent(new Event("change"));
  }
});

describe("a finished translation not saved yet", () => {
  // What each answer to the question leaves: the file shown, whether it was saved, and whether
  // the output is still there to save. `chooser` is how the save dialog ended.
  // The job file holds the parts until the output is saved or discarded.
  it.each([
    { answer: "cancel", chooser: null, shown: "notes.txt", saves: 0, kept: true },
    { answer: "discard", chooser: null, shown: "other.txt", saves: 0, kept: false },
    { answer: "save", chooser: true, shown: "other.txt", saves: 1, kept: false },
    { answer: "save", chooser: false, shown: "notes.txt", saves: 1, kept: true },
  ] as const)(
    "$answer (save dialog $chooser) on picking another file",
    async ({ answer, chooser, shown, saves, kept }) => {
      const { finished, asking, saved, emit, unsavedChanged, jobs } = openView();
      pickFile($("docs-file"), notes(2));
      run();
      await finished();
      expect(unsavedChanged).toHaveBeenCalled();
      expect(asking.asked).toEqual([]);
      asking.answers.push(answer);
      pickFile($("docs-file"), notes(1, "other.txt"));
      await vi.waitFor(() => expect(asking.asked).toEqual(["notes.es.txt"]));
      if (chooser !== null) {
        await vi.waitFor(() => expect(saved).toHaveLength(1));
        emit("download-ended", { saved: chooser });
      }
      await vi.waitFor(() => expect(text("docs-filename")).toBe(shown));
      expect(saved).toHaveLength(saves);
      expect($("docs-done").hidden).toBe(!kept);
      await vi.waitFor(() => expect(jobs.has(jobKey("notes.txt", 42, "spa_Latn"))).toBe(kept));
    },
  );

  it("is offered again by a page loaded anew, built from its job without the engine", async () => {
    const first = openView();
    const docx = new Uint8Array(
      readFileSync(`${import.meta.dirname}/../../../tests/fixtures/docs/letter.docx`),
    );
    pickFile($("docs-file"), new File([docx], "letter.docx"));
    run();
    await first.finished();
    const sent = first.engine.sent.length;
    expect(sent).toBeGreaterThan(3);
    $("docs-save").click();
    const whole = first.saved[0]!.bytes;
    // The save dialog is still open when the web process ends: nothing was saved.
    await vi.waitFor(() => expect(first.jobs.size).toBe(1));

    const later = openView(fakeEngine(), first.jobs);
    pickFile($("docs-file"), new File([docx], "letter.docx"));
    await vi.waitFor(() => expect(text("docs-run")).toBe("Resume"));
    expect(text("docs-status")).toBe(
      `${sent} finished parts from an earlier session — Resume picks up from there.`,
    );
    run();
    await later.finished();
    expect(later.engine.sent).toEqual([]);
    expect(text("docs-done-note")).toBe("letter.es.docx is ready.");
    $("docs-save").click();
    later.emit("download-ended", { saved: true });
    expect(later.saved[0]!.bytes).toEqual(whole);
    await vi.waitFor(() => expect(later.jobs.size).toBe(0));
  });

  it("asks nothing once the output was saved, nor before any run finished", async () => {
    const { finished, asking, emit } = openView();
    pickFile($("docs-file"), notes(2));
    pickFile($("docs-file"), notes(1, "second.txt"));
    expect(text("docs-filename")).toBe("second.txt");
    run();
    await finished();
    $("docs-save").click();
    emit("download-ended", { saved: true });
    await Promise.resolve();
    pickFile($("docs-file"), notes(1, "third.txt"));
    expect(text("docs-filename")).toBe("third.txt");
    expect(asking.asked).toEqual([]);
  });
});
