// @vitest-environment happy-dom
import "fake-indexeddb/auto";
import { IDBFactory } from "fake-indexeddb";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import type { GlossaryEntry } from "../../pipeline/index";

// The stores keep one connection per page: a fresh module and database per test.
let stores: typeof import("../../stores/index");
let view: typeof import("./view");
let saved: { blob: Blob; name: string }[];
beforeEach(async () => {
  globalThis.indexedDB = new IDBFactory();
  vi.resetModules();
  stores = await import("../../stores/index");
  view = await import("./view");
  document.body.innerHTML = `<div id="panel"></div>`;
  view.writeGlossaryView($("panel"));
  saved = [];
  saveEnd = { saved: true };
});

const $ = <T extends HTMLElement = HTMLElement>(id: string) => document.getElementById(id) as T;
const settle = async () => {
  for (let i = 0; i < 5; i++) await new Promise((r) => setTimeout(r, 0));
};
const rows = () =>
  [...document.querySelectorAll("#gls-list li.gls-row")].map((li) =>
    [...li.children].map((c) => c.textContent),
  );

// How the desktop ends the next save: written, or failed with the system's words.
let saveEnd: { saved: boolean; error?: string };
let ended: ((e: { saved: boolean; error?: string }) => void) | null;

async function open(deps: Parameters<typeof import("./view").initGlossaryView>[0] = {}) {
  ended = null;
  const v = view.initGlossaryView({
    saveBlob: (blob, name) => {
      saved.push({ blob, name });
      queueMicrotask(() => ended?.(saveEnd));
    },
    onEvent: (async (_event: string, handler: typeof ended) => {
      ended = handler;
      return () => undefined;
    }) as never,
    ...deps,
  });
  await settle();
  return v;
}

function fill(term: string, translation: string, src = "", tgt = "", exact = false) {
  $<HTMLInputElement>("gls-term").value = term;
  $<HTMLInputElement>("gls-translation").value = translation;
  $<HTMLSelectElement>("gls-src").value = src;
  $<HTMLSelectElement>("gls-tgt").value = tgt;
  $<HTMLInputElement>("gls-case-box").checked = exact;
  $<HTMLFormElement>("gls-form").requestSubmit();
}

function chooseFile(name: string, data: string | Uint8Array | Blob) {
  const input = $<HTMLInputElement>("gls-file");
  const part: BlobPart = data instanceof Uint8Array ? new Uint8Array(data) : data;
  Object.defineProperty(input, "files", {
    value: [new File([part], name, { type: "text/csv" })],
    configurable: true,
  });
  input.dispatchEvent(new Event("change"));
}

describe("the Glossary tab", () => {
  it("starts empty with the note shown and export disabled", async () => {
    await open();
    expect($("gls-empty").hidden).toBe(false);
    expect($<HTMLButtonElement>("gls-export").disabled).toBe(true);
    expect($<HTMLSelectElement>("gls-src").options[0]!.textContent).toBe("Any language");
  });

  it("adds scoped and unscoped terms, lists them sorted, and reports each", async () => {
    await open();
    fill(" Cloud ", " Wolke ", "eng_Latn", "deu_Latn", true);
    await vi.waitFor(() =>
      expect($("gls-status").textContent).toBe(
        '"Cloud" will now always translate as "Wolke" (English → German).',
      ),
    );
    expect($<HTMLInputElement>("gls-term").value).toBe("");
    expect(document.activeElement).toBe($("gls-term"));
    fill("Cloud", "Nuage");
    fill("API", "API-Schnittstelle");
    await vi.waitFor(() =>
      expect(rows()).toEqual([
        ["API", "→", "API-Schnittstelle", "all pairs", "Remove"],
        ["Cloud", "→", "Nuage", "all pairs", "Remove"],
        ["Cloud", "→", "Wolke", "English → German · exact case", "Remove"],
      ]),
    );
    expect($("gls-empty").hidden).toBe(true);
    expect(document.querySelector("#gls-list button")!.getAttribute("aria-label")).toBe(
      'Remove "API"',
    );
  });

  it.each([
    [
      "a missing translation",
      ["Cloud", "  "],
      "A glossary entry needs both the term and its translation.",
    ],
    [
      "only the from language",
      ["Cloud", "Wolke", "eng_Latn", ""],
      'Pick both languages to scope this term to one pair, or leave both on "Any language".',
    ],
  ])("refuses %s", async (_, args, message) => {
    await open();
    fill(...(args as [string, string, string?, string?]));
    await vi.waitFor(() => expect($("gls-error").textContent).toBe(message));
    expect($("gls-error").hidden).toBe(false);
    expect(await stores.listGlossary()).toEqual([]);
  });

  it("removes an entry by its key and says so", async () => {
    await stores.putGlossaryEntry({
      term: "Cloud",
      translation: "Wolke",
      pair: "eng_Latn>deu_Latn",
    });
    await stores.putGlossaryEntry({ term: "Cloud", translation: "Nuage" });
    await open();
    (document.querySelectorAll("#gls-list button")[1] as HTMLButtonElement).click();
    await vi.waitFor(() => expect($("gls-status").textContent).toBe('Removed "Cloud".'));
    expect(rows().map((r) => r[2])).toEqual(["Nuage"]);
  });

  it("moves the focus from a removed row's button to the row taking its place, then to the list", async () => {
    for (const term of ["alpha", "beta", "gamma"]) {
      await stores.putGlossaryEntry({ term, translation: term.toUpperCase() });
    }
    await open();
    const removeFocused = async (term: string) => {
      const button = document.querySelector<HTMLButtonElement>(
        `#gls-list button[aria-label='Remove "${term}"']`,
      )!;
      button.focus();
      button.click();
      await vi.waitFor(() => expect($("gls-status").textContent).toBe(`Removed "${term}".`));
      await settle();
      const focused = document.activeElement;
      return focused?.id || focused?.getAttribute("aria-label");
    };
    // The next row, the last row once the removed one was last, and the list once it is empty.
    expect(await removeFocused("beta")).toBe('Remove "gamma"');
    expect(await removeFocused("gamma")).toBe('Remove "alpha"');
    expect(await removeFocused("alpha")).toBe("gls-list");
  });

  it("lists the first 500 terms and 500 more at each click, counting those not listed yet", async () => {
    await stores.putGlossaryEntries(
      Array.from({ length: 1234 }, (_, i) => ({
        term: `term ${String(i).padStart(4, "0")}`,
        translation: "x",
      })),
    );
    await open();
    const more = $<HTMLButtonElement>("gls-more");
    const listed = () => document.querySelectorAll("#gls-list li.gls-row").length;
    expect([listed(), more.hidden, more.textContent]).toEqual([
      500,
      false,
      `Show 500 more (${(734).toLocaleString()} not listed yet)`,
    ]);
    more.click();
    expect([listed(), more.textContent]).toEqual([1000, "Show 234 more (234 not listed yet)"]);
    // A change draws the list again as far as it was shown.
    fill("added", "hinzugefügt");
    await vi.waitFor(() => expect(more.textContent).toBe("Show 235 more (235 not listed yet)"));
    expect(listed()).toBe(1000);
    // From the keyboard: the last rows shown, the button goes, and the focus goes on to the
    // first of the rows it added rather than to the page.
    more.focus();
    more.click();
    expect([listed(), more.hidden]).toEqual([1235, true]);
    expect(rows().at(-1)![0]).toBe("term 1233");
    expect(document.activeElement?.getAttribute("aria-label")).toBe('Remove "term 0999"');
  });

  it("imports a CSV with a BOM and a header, then reports the count", async () => {
    await open();
    chooseFile(
      "terms.csv",
      '\uFEFFterm,translation,pair,caseSensitive\r\n"heart attack","Herzinfarkt, akut",eng_Latn>deu_Latn,\r\nx,\r\n',
    );
    await vi.waitFor(() =>
      expect($("gls-status").textContent).toBe(
        "Imported 2 terms from terms.csv: 2 added, none replaced.",
      ),
    );
    expect(rows().map((r) => r.slice(0, 4))).toEqual([
      ["heart attack", "→", "Herzinfarkt, akut", "English → German"],
      ["x", "→", "", "all pairs"],
    ]);
  });

  // The same workbook saved by LibreOffice Calc with each delimiter it offers; the semicolon
  // file has every text cell quoted.
  it.each(["comma", "semicolon", "tab"])(
    "imports every term of a file LibreOffice wrote with a %s between cells",
    async (kind) => {
      const name = `glossary.${kind}.csv`;
      await open();
      chooseFile(
        name,
        readFileSync(join(import.meta.dirname, "../../../tests/fixtures/glossary", name)),
      );
      await vi.waitFor(() =>
        expect($("gls-status").textContent).toBe(
          `Imported 4 terms from ${name}: 4 added, none replaced. Skipped 1 row with a blank term.`,
        ),
      );
      expect($("gls-error").hidden).toBe(true);
      expect(rows().map((r) => [r[0], r[2]])).toEqual([
        ["Bank", "bank, financial institution"],
        ["cloud computing", "Cloud-Computing"],
        ["Müller", "miller"],
        ["river", 'der "Fluss"; Strom'],
      ]);
    },
  );

  it.each([
    ["a,b\r\nsolo\r\n", "Skipped 1 row with fewer than two cells."],
    [
      "a;b\nsolo\n;orphan\n c ;d\n  ;x\n",
      "Skipped 3 rows: 1 with fewer than two cells, 2 with a blank term.",
    ],
  ])("says which rows of %j made no term", async (text, skipped) => {
    await open();
    chooseFile("t.csv", text);
    await vi.waitFor(() =>
      expect($("gls-status").textContent).toMatch(/^Imported \d terms? from t\.csv/),
    );
    expect($("gls-status").textContent).toContain(` none replaced. ${skipped}`);
  });

  it("skips a first row of column names, saying so, and counts the terms it replaced", async () => {
    await stores.putGlossaryEntry({ term: "Apfel", translation: "apple" });
    await open();
    chooseFile("obst.csv", "Original,Translation\nApfel,pomme\nBirne,poire\n");
    await vi.waitFor(() =>
      expect($("gls-status").textContent).toBe(
        'Imported 2 terms from obst.csv: 1 added, 1 replaced an entry already there. The first row ("Original", "Translation") was taken as column names, not as a term.',
      ),
    );
    expect(rows().map((r) => [r[0], r[2]])).toEqual([
      ["Apfel", "pomme"],
      ["Birne", "poire"],
    ]);
  });

  const utf16le = (text: string) => {
    const bytes = new Uint8Array(2 + text.length * 2);
    bytes.set([0xff, 0xfe]);
    for (let k = 0; k < text.length; k++) {
      bytes[2 + 2 * k] = text.charCodeAt(k) & 0xff;
      bytes[3 + 2 * k] = text.charCodeAt(k) >> 8;
    }
    return bytes;
  };

  it.each<[string, Uint8Array, [string, string][]]>([
    // What spreadsheets save as "Unicode text".
    ["UTF-16 with its mark", utf16le("source,target\r\ncafé,Kaffee\r\n"), [["café", "Kaffee"]]],
    // Windows-1252, as older tools write it: "café,crème brûlée".
    [
      "a legacy code page",
      new Uint8Array([
        ...Buffer.from("caf"),
        0xe9,
        0x2c,
        ...Buffer.from("cr"),
        0xe8,
        ...Buffer.from("me br"),
        0xfb,
        ...Buffer.from("l"),
        0xe9,
        0x65,
        0x0a,
      ]),
      [["café", "crème brûlée"]],
    ],
  ])("reads a file in %s as the documents are read", async (_, bytes, terms) => {
    await open();
    chooseFile("terms.csv", bytes);
    await vi.waitFor(() => expect($("gls-status").textContent).toMatch(/^Imported 1 term from/));
    expect((await stores.listGlossary()).map((e) => [e.term, e.translation])).toEqual(terms);
  });

  // Written by iconv (tests/fixtures/encodings): UTF-16 without its mark, as Windows tools
  // save text, and Windows-1252 too short for the detector to be sure of it, which the line
  // says, naming the code page it took.
  it.each([
    [
      "glossary.utf-16le-unmarked.csv",
      "Imported 2 terms from g.csv: 2 added, none replaced.",
      [
        ["café", "Kaffee"],
        ["naïve", "naiv"],
      ],
    ],
    [
      "glossary.windows-1252.csv",
      "Imported 2 terms from g.csv: 2 added, none replaced. Its text was read as ISO-8859-2: the file does not say its encoding. If letters look wrong, save it as UTF-8 and import it again.",
      null,
    ],
  ])("imports %s, saying how it was read", async (fixture, status, terms) => {
    await open();
    // Read by path: this page's module URL is not a file's.
    chooseFile("g.csv", new Uint8Array(readFileSync(`tests/fixtures/encodings/${fixture}`)));
    await vi.waitFor(() => expect($("gls-status").textContent).toBe(status));
    if (terms) {
      expect((await stores.listGlossary()).map((e) => [e.term, e.translation])).toEqual(terms);
    }
  });

  it.each<[string, Uint8Array]>([
    [
      "binary data",
      new Uint8Array([
        0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x2c,
        0x41,
      ]),
    ],
    ["text with NUL characters", new TextEncoder().encode("a\0,b\0\nc\0,d\0\n")],
    ["UTF-16 cut inside a character", new Uint8Array([0xff, 0xfe, 0x61, 0, 0x2c, 0, 0x62])],
  ])("refuses %s as not text, and imports nothing", async (_, bytes) => {
    await open();
    chooseFile("garbage.csv", bytes);
    await vi.waitFor(() =>
      expect($("gls-error").textContent).toBe(
        'Could not read garbage.csv: it is not a text file. Expected "term,translation[,pair,caseSensitive]" lines, the same format Export CSV writes.',
      ),
    );
    expect($("gls-status").textContent).toBe("");
    expect(await stores.listGlossary()).toEqual([]);
  });

  it("refuses a file past the limit before reading it, naming the limit", async () => {
    await open();
    const big = new Blob([new Uint8Array(view.GLOSSARY_IMPORT_LIMIT + 1)]);
    chooseFile("huge.csv", big);
    await vi.waitFor(() =>
      expect($("gls-error").textContent).toBe(
        '"huge.csv" is 8.1 MB: too large to import here. A glossary file can be at most 8 MB; split it into smaller files.',
      ),
    );
    expect(await stores.listGlossary()).toEqual([]);
  });

  it("imports nothing from a file of the wrong shape, with a clear error", async () => {
    await open();
    chooseFile("notes.csv", "just a line\n");
    await vi.waitFor(() =>
      expect($("gls-error").textContent).toBe(
        'No glossary rows in notes.csv — expected "term,translation[,pair,caseSensitive]" lines, the same format Export CSV writes.',
      ),
    );
    expect(await stores.listGlossary()).toEqual([]);
  });

  it("shows how far an import is, with Import, Export and Add off until it ends", async () => {
    await stores.putGlossaryEntry({ term: "existing", translation: "da" });
    await open();
    const seen: string[] = [];
    new MutationObserver(() => {
      const off = ["gls-import", "gls-export", "gls-add"].map(
        (id) => $<HTMLButtonElement>(id).disabled,
      );
      seen.push(`${$("gls-status").textContent} [${off.join(" ")}]`);
    }).observe($("gls-status"), { childList: true, characterData: true, subtree: true });
    const csv = Array.from({ length: 250 }, (_, i) => `term ${i},translation ${i}`).join("\n");
    chooseFile("big.csv", csv);
    await vi.waitFor(() =>
      expect($("gls-status").textContent).toBe(
        "Imported 250 terms from big.csv: 250 added, none replaced.",
      ),
    );
    await settle();
    expect(seen.filter((t) => t.startsWith("Importing"))).toEqual([
      "Importing… 0 of 250 [true true true]",
      "Importing… 100 of 250 [true true true]",
      "Importing… 200 of 250 [true true true]",
      "Importing… 250 of 250 [true true true]",
    ]);
    expect(
      ["gls-import", "gls-export", "gls-add"].map((id) => $<HTMLButtonElement>(id).disabled),
    ).toEqual([false, false, false]);
    await vi.waitFor(() => expect(rows()).toHaveLength(251));
  });

  it("changes nothing when an import fails part-way", async () => {
    await stores.putGlossaryEntry({ term: "b", translation: "kept" });
    // The second row cannot be stored: the database refuses it after the first went in.
    await open({
      putGlossaryEntries: (entries, onProgress) =>
        stores.putGlossaryEntries(
          entries.map((e, i) => (i === 1 ? { ...e, note: () => "not storable" } : e)),
          onProgress,
        ),
    });
    chooseFile("t.csv", "a,1\nb,2\nc,3\n");
    await vi.waitFor(() => expect($("gls-error").textContent).not.toBe(""));
    expect($("gls-error").textContent).toMatch(
      /^Could not import t\.csv: .+ — nothing was imported, the glossary is as it was\.$/,
    );
    expect((await stores.listGlossary()).map((e) => [e.term, e.translation])).toEqual([
      ["b", "kept"],
    ]);
    await vi.waitFor(() => expect(rows().map((r) => r[0])).toEqual(["b"]));
    expect($<HTMLButtonElement>("gls-import").disabled).toBe(false);
  });

  it("exports the store as glossary.csv, and reads back the same entries", async () => {
    const entries: Omit<GlossaryEntry, "updatedAt">[] = [
      { term: "b, c", translation: 'say "hi"', pair: "eng_Latn>deu_Latn", caseSensitive: true },
      { term: "a", translation: "two\nlines" },
    ];
    for (const e of entries) await stores.putGlossaryEntry(e);
    await open();
    $("gls-export").click();
    await vi.waitFor(() => expect($("gls-status").textContent).toBe("Exported 2 terms."));
    expect(saved.map((s) => [s.name, s.blob.type])).toEqual([
      ["glossary.csv", "text/csv;charset=utf-8"],
    ]);
    const bytes = new Uint8Array(await saved[0]!.blob.arrayBuffer());
    expect(bytes[0]).not.toBe(0xef); // no byte-order mark
    const csv = new TextDecoder().decode(bytes);

    await stores.clearGlossary();
    chooseFile("glossary.csv", csv);
    await vi.waitFor(() =>
      expect($("gls-status").textContent).toBe(
        "Imported 2 terms from glossary.csv: 2 added, none replaced.",
      ),
    );
    const back = (await stores.listGlossary()).map(({ updatedAt: _u, ...e }) => e);
    expect(back).toEqual(expect.arrayContaining(entries));
    expect(back).toHaveLength(2);
  });

  it("says that the export was not saved when its write failed", async () => {
    await stores.putGlossaryEntry({ term: "a", translation: "b" });
    await open();
    saveEnd = { saved: false, error: "No space left on device" };
    $("gls-export").click();
    await vi.waitFor(() =>
      expect($("gls-error").textContent).toBe(
        '"glossary.csv" could not be saved: No space left on device',
      ),
    );
    expect($("gls-status").textContent).toBe("");
  });

  it("shows a store that cannot be read", async () => {
    await open({ listGlossary: () => Promise.reject(new Error("blocked")) });
    await vi.waitFor(() =>
      expect($("gls-error").textContent).toBe("Could not read the glossary: blocked"),
    );
  });
});

describe("pairLabel", () => {
  it.each([
    [undefined, "all pairs"],
    ["fra_Latn>deu_Latn", "French → German"],
    ["xxx_Latn>deu_Latn", "xxx_Latn → German"],
    [">deu_Latn", ">deu_Latn"],
  ])("%s reads %s", (pair, label) => {
    expect(view.pairLabel(pair)).toBe(label);
  });
});
