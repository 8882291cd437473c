// @vitest-environment happy-dom
import "fake-indexeddb/auto";
import { describe, expect, it, vi } from "vitest";
import { deferred } from "../../../tests/support/deferred";
import { initPdfView, pdfOutputName, pdfSaveText, pdfViewTemplate, type PdfPageText } from "./view";
import {
  fakeAsk,
  fakeEngine,
  fakeViewOptions,
  freshPanel,
  pickFile,
  type FakeEngine,
} from "../../../tests/support/web/view-kit";

const $ = <T extends HTMLElement = HTMLElement>(id: string) => document.getElementById(id) as T;
const text = (id: string) => $(id).textContent;

const THREE_PAGES: PdfPageText[] = [
  { page: 1, blocks: ["The first page.", "12.5 %"] },
  { page: 2, blocks: ["7"] },
  { page: 3, blocks: ["The last page."] },
];

type Extract = NonNullable<Parameters<typeof initPdfView>[2]>["extract"];

function openView(extract: Extract, engine: FakeEngine = fakeEngine()) {
  const panel = freshPanel();
  pdfViewTemplate(panel);
  const saved: { text: string; name: string; mime: string }[] = [];
  const fake = fakeViewOptions(engine);
  const asking = fakeAsk();
  initPdfView(panel, fake.options, {
    extract,
    save: (t, name, mime) => saved.push({ text: t, name, mime }),
    ask: asking.ask,
  });
  const finished = () =>
    vi.waitFor(() => expect($<HTMLButtonElement>("pdf-cancel").hidden).toBe(true));
  const setTarget = (code: string) => {
    $<HTMLSelectElement>("pdf-to").value = code;
    $("pdf-to").dispatchEvent(new Event("change"));
  };
  return { engine, saved, finished, setTarget, asking, emit: fake.emit };
}

const pdfFile = (name = "report.pdf") => new File(["%PDF-1.7"], name);
const shown = () =>
  [...$("pdf-pages").children].map((e) => `${e.tagName} ${e.className}: ${e.textContent}`);

describe("the PDF tab", () => {
  it("refuses a file that is not a PDF", () => {
    openView(vi.fn());
    pickFile($("pdf-file"), new File(["x"], "letter.docx"));
    expect(text("pdf-error")).toBe(
      '"letter.docx" is not a PDF. For Word files and subtitles use the Documents tab; for a photo or screenshot use Pictures.',
    );
    expect($<HTMLButtonElement>("pdf-run").disabled).toBe(true);
    expect(text("pdf-filename")).toBe("Drop a PDF here, or click to pick one");
  });

  it("skips scanned pages, translates the others paragraph by paragraph and saves them", async () => {
    const reading = deferred<void>();
    const extract = vi.fn<NonNullable<Extract>>(async (_buffer, onPage) => {
      onPage(1, 3);
      onPage(2, 3);
      await reading.promise;
      onPage(3, 3);
      return THREE_PAGES;
    });
    const { saved, finished, setTarget, engine } = openView(extract);
    pickFile($("pdf-file"), pdfFile("Report.PDF"));
    expect(text("pdf-hint")).toBe("8 bytes — read page by page on this machine");
    $("pdf-run").click();
    await vi.waitFor(() => expect(text("pdf-progress-label")).toBe("Reading page 2 of 3…"));
    expect($<HTMLProgressElement>("pdf-bar").value).toBe(7);
    reading.resolve();
    await finished();

    expect(text("pdf-status")).toBe("Done.");
    expect(shown()).toEqual([
      "H3 pdf-page-head: Page 1",
      "P pdf-block: «The first page.»",
      "P pdf-block pdf-block--asis: 12.5 %",
      "H3 pdf-page-head: Page 3",
      "P pdf-block: «The last page.»",
    ]);
    expect(engine.sent).toEqual(["The first page.", "The last page."]);

    // Saved under the name and language of the run, whatever is chosen since.
    setTarget("fra_Latn");
    $("pdf-save").click();
    expect(saved).toEqual([
      {
        name: "Report.es.txt",
        mime: "text/plain;charset=utf-8",
        text: "— page 1 —\n\n«The first page.»\n\n12.5 %\n\n— page 3 —\n\n«The last page.»",
      },
    ]);
  });

  it("tells which pages are scans and shows each paragraph as pending until it is done", async () => {
    const engine = fakeEngine();
    engine.hold(() => true);
    const { finished } = openView(() => Promise.resolve(THREE_PAGES), engine);
    pickFile($("pdf-file"), pdfFile());
    $("pdf-run").click();
    await vi.waitFor(() => expect(engine.held).toHaveLength(1));
    expect(text("pdf-status")).toBe(
      "1 of 3 pages are scans with no text layer and will be skipped.",
    );
    expect(shown()).toEqual(["H3 pdf-page-head: Page 1", "P pdf-block pending: · translating ·"]);
    engine.held[0]!.answer();
    await vi.waitFor(() => expect(text("pdf-progress-label")).toBe("Page 1 — 1 of 2 paragraphs"));
    expect($<HTMLProgressElement>("pdf-bar").value).toBe(55);
    $("pdf-cancel").click();
    await finished();
  });

  it("says so when every page is a scan", async () => {
    const { finished } = openView(() => Promise.resolve([{ page: 1, blocks: ["12"] }]));
    pickFile($("pdf-file"), pdfFile());
    $("pdf-run").click();
    await finished();
    expect(text("pdf-error")).toBe(
      "This PDF has no text layer — every page is a scan. Pelundra reads pictures with your computer’s own recognizer: open the Pictures tab and give it a screenshot or an exported page image.",
    );
    expect($("pdf-save").hidden).toBe(true);
  });

  it("keeps the finished pages saveable after Stop and drops the paragraph it was on", async () => {
    const engine = fakeEngine();
    engine.hold((t) => t === "The last page.");
    const { saved, finished } = openView(() => Promise.resolve(THREE_PAGES), engine);
    pickFile($("pdf-file"), pdfFile());
    $("pdf-run").click();
    await vi.waitFor(() => expect(engine.held).toHaveLength(1));
    $("pdf-cancel").click();
    await finished();
    expect(text("pdf-status")).toBe("Stopped — 1 finished page is still saveable.");
    expect($("pdf-error").hidden).toBe(true);
    expect(shown().at(-1)).toBe("H3 pdf-page-head: Page 3");
    $("pdf-save").click();
    expect(saved[0]!.text).toBe("— page 1 —\n\n«The first page.»\n\n12.5 %");
  });

  it.each([
    {
      why: "its reader's reason",
      extract: () => Promise.reject(new Error("Invalid PDF <structure>.")),
      engineError: null,
      line: "Reading this PDF failed: Invalid PDF <structure>.",
    },
    {
      why: "an engine that did not answer in time",
      extract: () => Promise.resolve(THREE_PAGES),
      engineError: "translation timed out",
      line: "Reading this PDF failed: the translation engine did not answer in time; try again",
    },
  ])("shows why a PDF could not be read, as text: $why", async (c) => {
    const engine = fakeEngine();
    if (c.engineError !== null) engine.failOn(() => true, c.engineError);
    const { finished } = openView(c.extract, engine);
    pickFile($("pdf-file"), pdfFile());
    $("pdf-run").click();
    await finished();
    expect(text("pdf-error")).toBe(c.line);
    expect($("pdf-error").children).toHaveLength(0);
    expect($<HTMLButtonElement>("pdf-run").disabled).toBe(false);
  });

  it("forgets the pages of the last run when another file is picked", async () => {
    const { finished } = openView(() => Promise.resolve(THREE_PAGES));
    pickFile($("pdf-file"), pdfFile());
    $("pdf-run").click();
    await finished();
    pickFile($("pdf-file"), pdfFile("other.pdf"));
    await vi.waitFor(() => expect(shown()).toEqual([]));
    expect($("pdf-save").hidden).toBe(true);
    expect(text("pdf-status")).toBe("");
  });
});

describe("translated pages not saved yet", () => {
  it.each([
    { answer: "cancel", chooser: null, shownName: "report.pdf", saves: 0, kept: true },
    { answer: "discard", chooser: null, shownName: "other.pdf", saves: 0, kept: false },
    { answer: "save", chooser: true, shownName: "other.pdf", saves: 1, kept: false },
    { answer: "save", chooser: false, shownName: "report.pdf", saves: 1, kept: true },
    // A write that failed is said on the tab, and the pages stay unsaved.
    {
      answer: "save",
      chooser: false,
      error: "File name too long",
      shownName: "report.pdf",
      saves: 1,
      kept: true,
    },
  ] as const)("$answer (save dialog $chooser $error) on picking another file", async (row) => {
    const { answer, chooser, shownName, saves, kept } = row;
    const error = "error" in row ? row.error : undefined;
    const { finished, asking, saved, emit } = openView(() => Promise.resolve(THREE_PAGES));
    pickFile($("pdf-file"), pdfFile());
    $("pdf-run").click();
    await finished();
    asking.answers.push(answer);
    pickFile($("pdf-file"), pdfFile("other.pdf"));
    await vi.waitFor(() => expect(asking.asked).toEqual(["report.es.txt"]));
    if (chooser !== null) {
      await vi.waitFor(() => expect(saved).toHaveLength(1));
      emit("download-ended", { saved: chooser, ...(error ? { error } : {}) });
    }
    await vi.waitFor(() => expect(text("pdf-filename")).toBe(shownName));
    expect(text("pdf-error")).toBe(
      error ? `"report.es.txt" could not be saved: File name too long` : "",
    );
    expect(saved).toHaveLength(saves);
    expect($("pdf-save").hidden).toBe(!kept);
    expect(shown().length > 0).toBe(kept);
  });
});

describe("the saved text", () => {
  it("leaves out pages without text and blank paragraphs", () => {
    expect(
      pdfSaveText([
        { page: 2, blocks: ["a", " ", "b"] },
        { page: 3, blocks: ["  "] },
        { page: 4, blocks: ["c"] },
      ]),
    ).toBe("— page 2 —\n\na\n\nb\n\n— page 4 —\n\nc");
  });

  it.each([
    ["scan.PDF", "fra_Latn", "scan.fr.txt"],
    ["a.pdf.pdf", "spa_Latn", "a.pdf.es.txt"],
    ["Bericht.pdf", "zho_Hans", "Bericht.zh.txt"],
  ])("names %s in %s %s", (name, target, want) => {
    expect(pdfOutputName(name, target)).toBe(want);
  });
});
