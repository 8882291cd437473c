// Topic dictionaries and the Glossary tab in the real application, driven as a person would: a
// dictionary downloaded from the local SPARQL stand-in stays across a restart, its terms show as
// chips after a run, "Always" puts one in the glossary, and the glossary goes out as a CSV file.
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startSparqlStandIn, type SparqlStandIn } from "../support/sparql/stand-in";
import { Keys, loopbackAccess, removeHome, startApp, type AppHandle } from "./harness";
import { waitForDownload } from "./page-files";
import { standInEngine } from "./stand-in";

const mainShown = `return document.getElementById("main-ui").classList.contains("visible")`;
const idle = `return !document.getElementById("translate").disabled`;
const barText = `return document.getElementById("topic-ask").textContent`;

describe("topic dictionaries and the Glossary tab", () => {
  const engine = standInEngine();
  const home = mkdtempSync(join(tmpdir(), "pelundra-e2e-"));
  const downloads = join(home, "saved");
  const env = { ...engine.env, PELUNDRA_DOWNLOAD_DIR: downloads };
  let sparql: SparqlStandIn;
  let app: AppHandle;

  const start = async () => {
    app = await startApp({ home, env: { ...env, ...loopbackAccess(sparql.endpoint) } });
    await app.waitFor(mainShown);
    await app.execute(
      `localStorage.setItem("pelundra.automation.sparqlEndpoint", arguments[0])`,
      sparql.endpoint,
    );
    await app.click('#from option[value="eng_Latn"]');
    await app.click('#to option[value="deu_Latn"]');
  };

  beforeAll(async () => {
    mkdirSync(downloads);
    sparql = await startSparqlStandIn({
      // Sports, the one root of its topic.
      Q349: [
        { term: "football", translation: "Fußball", en: "football" },
        { term: "table tennis", translation: "Tischtennis", en: "table tennis" },
        { term: "tennis", translation: "Tennis", en: "tennis" },
        { term: "rowing (sport)", translation: "Rudern (Sport)", en: "rowing (sport)" },
      ],
    });
    writeFileSync(engine.model, "");
    await start();
  });
  afterAll(async () => {
    await app?.dispose();
    await sparql?.close();
    removeHome(home);
    engine.remove();
  });

  // A web page (as a proxy or a maintenance page answers) or a server error, then a good answer.
  it("says in words when the dictionary service answers badly, and lets the user try again", async () => {
    await app.click('#topic option[value="sports"]');
    await app.waitFor(
      `return document.getElementById("topic-ask").textContent.includes("Get dictionary")`,
    );
    const failures = [
      {
        status: 200,
        type: "text/html",
        body: "<!DOCTYPE html><title>Down for maintenance</title>",
      },
      { status: 500, type: "text/plain", body: "java.util.concurrent.TimeoutException" },
    ];
    for (const failure of failures) {
      sparql.failure = failure;
      await app.click("#topic-ask button");
      expect(
        await app.waitFor<string>(
          `const bar = document.getElementById("topic-ask");
           const on = [...bar.querySelectorAll("button")].every((b) => !b.disabled);
           return on && !bar.textContent.includes("Sports dictionary") && bar.textContent;`,
          60_000,
        ),
      ).toBe(
        "The dictionary service is not answering right now — try again later. Get dictionaryNot now",
      );
    }
    await app.screenshot("topic-service-failing");
    sparql.failure = null;
    sparql.queries.length = 0;
    await app.click('#topic option[value="general"]');
  });

  it("downloads a dictionary for the pair from the stand-in", async () => {
    await app.click('#topic option[value="sports"]');
    expect(
      await app.waitFor<string>(`const t = document.getElementById("topic-ask").textContent;
        return t.includes("Get dictionary") && t;`),
    ).toMatch(/^🏅 Sports dictionary — expert terms so sports and disciplines translate precisely/);
    await app.screenshot("topic-offer");
    await app.click("#topic-ask button");
    expect(
      await app.waitFor<string>(
        `const t = document.getElementById("topic-ask").textContent;
        return t.includes("terms on this device") && t;`,
        20_000,
      ),
    ).toBe("🏅 3 Sports terms on this device — suggested when they appear in your text. Remove");
    expect(sparql.queries[0]).toContain("?i wdt:P279* wd:Q349 .");
    expect(sparql.queries[0]).toContain('FILTER(LANG(?translation)="de")');
  });

  it("keeps the dictionary across a restart and suggests its terms after a run", async () => {
    await app.quit();
    await start();
    expect(await app.execute(`return document.getElementById("topic").value`)).toBe("sports");
    await app.waitFor(
      `return document.getElementById("topic-ask").textContent.includes("3 Sports terms")`,
    );

    await app.type("#input", "We played football, then went rowing.");
    await app.click("#translate");
    await app.waitFor(idle, 30_000);
    const chips = await app.waitFor<string[]>(
      `const c = [...document.querySelectorAll("#topic-chips .topic-chip")].map((s) => s.textContent);
       return c.length > 0 && c;`,
    );
    expect(chips).toEqual(["football → Fußball Use hereAlways", "rowing → Rudern Use hereAlways"]);
    await app.screenshot("topic-chips");
  });

  it("puts a term in the glossary with “Always”, and the next run uses it", async () => {
    await app.click("#topic-chips .topic-chip button:nth-of-type(2)");
    await app.waitFor(
      `return document.getElementById("result").textContent.includes("Fußball")`,
      30_000,
    );
    await app.waitFor(idle, 30_000);
    expect(await app.text("#result")).toBe("[deu_Latn] We played Fußball, then went rowing.");
    // The saved term is no longer suggested; the other one still is.
    expect(
      await app.waitFor<
        string[]
      >(`const c = [...document.querySelectorAll("#topic-chips .topic-chip")]
        .map((s) => s.textContent); return c.length > 0 && c;`),
    ).toEqual(["rowing → Rudern Use hereAlways"]);

    await app.click("#tab-glossary");
    const rows = await app.waitFor<string[][]>(
      `const r = [...document.querySelectorAll("#gls-list .gls-row")].map((li) =>
         [...li.children].map((c) => c.textContent));
       return r.length > 0 && r;`,
    );
    expect(rows).toEqual([["football", "→", "Fußball", "English → German", "Remove"]]);
  });

  it("adds a term on the Glossary tab and exports the glossary as a CSV file", async () => {
    await app.click("#gls-term");
    await app.type("#gls-term", "goal, own");
    await app.click("#gls-translation");
    await app.type("#gls-translation", 'das "Eigentor"');
    await app.click("#gls-case-box");
    await app.click("#gls-add");
    expect(
      await app.waitFor<string>(`const t = document.getElementById("gls-status").textContent;
        return t.startsWith('"goal, own"') && t;`),
    ).toBe('"goal, own" will now always translate as "das "Eigentor"" (all pairs).');
    await app.screenshot("glossary");

    await app.click("#gls-export");
    const csv = (await waitForDownload(downloads, "glossary.csv")).toString("utf8");
    expect(csv).toBe(
      "term,translation,pair,caseSensitive\r\n" +
        '"goal, own","das ""Eigentor""",,true\r\n' +
        "football,Fußball,eng_Latn>deu_Latn,\r\n",
    );
    // Said once the desktop has told the page the file is saved.
    await app.waitFor(
      `return document.getElementById("gls-status").textContent === "Exported 2 terms."`,
    );
  });

  it("removes the downloaded dictionary from the topic bar, which then offers it again", async () => {
    await app.click("#tab-translate");
    expect(await app.text("#topic-ask")).toMatch(/^🏅 3 Sports terms on this device/);
    // From the keyboard: Tab from the topic picker reaches Remove, and once the dictionary is
    // gone the focus is back at the picker rather than on the page.
    const focused = () =>
      app.execute<string>(`const f = document.activeElement; return f.id || f.title || f.tagName;`);
    await app.execute(`document.getElementById("topic").focus()`);
    await app.press(Keys.Tab);
    expect(await focused()).toBe("Remove the Sports dictionary from this device");
    await app.press(Keys.Enter);
    expect(
      await app.waitFor<string[]>(
        `const b = [...document.querySelectorAll("#topic-ask button")].map((x) => x.textContent);
         return b.includes("Get dictionary") && b;`,
      ),
    ).toEqual(["Get dictionary", "Not now"]);
    expect(await focused()).toBe("topic");
    // Gone from the device: a new run suggests none of its terms.
    await app.click("#translate");
    await app.waitFor(idle, 30_000);
    expect(
      await app.execute(`return document.querySelectorAll("#topic-chips .topic-chip").length`),
    ).toBe(0);
    await app.click("#tab-glossary");
  });

  it("lines the columns up from row to row, with the whole of a cut term on hover", async () => {
    const long = "a term far too long for its column, which the list cuts with an ellipsis";
    await app.click("#gls-term");
    await app.type("#gls-term", long);
    await app.click("#gls-translation");
    await app.type("#gls-translation", "kurz");
    await app.click("#gls-add");
    await app.waitFor(`return document.querySelectorAll("#gls-list .gls-row").length === 3`);
    const layout = await app.execute<{ lefts: number[][]; cut: boolean; title: string }>(
      `const rows = [...document.querySelectorAll("#gls-list .gls-row")];
       const left = (row, part) => Math.round(row.querySelector(part).getBoundingClientRect().left);
       const term = rows.find((r) => r.querySelector(".gls-row__term").textContent === arguments[0])
         .querySelector(".gls-row__term");
       return {
         lefts: [".gls-row__tr", ".gls-row__scope", "button"].map((p) => rows.map((r) => left(r, p))),
         cut: term.scrollWidth > term.clientWidth,
         title: term.title,
       };`,
      long,
    );
    // Each column starts at one place in every row.
    for (const column of layout.lefts) expect(new Set(column).size).toBe(1);
    expect(layout.cut).toBe(true);
    expect(layout.title).toBe(long);
    await app.screenshot("glossary-grid");
  });

  it("imports a 5,000-row CSV showing how far it is, with the buttons off until it ends", async () => {
    // Written by Python's csv module, as a spreadsheet export would be.
    const csv = join(home, "big.csv");
    execFileSync("python3", [
      "-c",
      `import csv, sys
with open(sys.argv[1], "w", newline="", encoding="utf-8") as f:
    w = csv.writer(f)
    w.writerow(["term", "translation", "pair", "caseSensitive"])
    for i in range(5000):
        w.writerow([f"imported term {i}", f"importierter Begriff, Nr. {i}", "eng_Latn>deu_Latn", ""])`,
      csv,
    ]);
    await app.execute(
      `const seen = (window.__glsSeen = []);
       const status = document.getElementById("gls-status");
       new MutationObserver(() => {
         const off = ["gls-import", "gls-export", "gls-add"].every((id) => document.getElementById(id).disabled);
         seen.push([status.textContent, off]);
       }).observe(status, { childList: true, characterData: true, subtree: true });`,
    );
    await app.upload("#gls-file", csv);
    await app.waitFor(
      `return document.getElementById("gls-status").textContent === "Imported 5000 terms from big.csv: 5000 added, none replaced."`,
      60_000,
    );
    const seen = await app.execute<[string, boolean][]>(`return window.__glsSeen`);
    const progress = seen.filter(([text]) => text.startsWith("Importing…"));
    expect(progress[0]).toEqual(["Importing… 0 of 5000", true]);
    expect(progress.length).toBeGreaterThan(2);
    expect(progress.every(([text, off]) => /^Importing… \d+ of 5000$/.test(text) && off)).toBe(
      true,
    );
    expect(await app.execute(`return document.getElementById("gls-import").disabled`)).toBe(false);
    // The first 500 rows are listed, the others a click away.
    await app.waitFor(
      `return document.getElementById("gls-more").textContent === "Show 500 more (" + (4503).toLocaleString() + " not listed yet)"`,
    );
    expect(await app.execute(`return document.querySelectorAll("#gls-list .gls-row").length`)).toBe(
      500,
    );
  });
});

// A glossary made by hand and from spreadsheet files, and the import's limits: no dictionary, a
// window of their own, without the SPARQL stand-in.
describe("the Glossary tab with files from a spreadsheet, and the import's size limit", () => {
  const engine = standInEngine();
  const home = mkdtempSync(join(tmpdir(), "pelundra-e2e-"));
  const fixtures = join(import.meta.dirname, "../fixtures/glossary");
  let app: AppHandle;
  beforeAll(async () => {
    writeFileSync(engine.model, "");
    app = await startApp({ home, env: engine.env });
    await app.waitFor(mainShown);
    await app.click("#tab-glossary");
    await app.find("#gls-import");
  });
  afterAll(async () => {
    await app?.dispose();
    removeHome(home);
    engine.remove();
  });

  const terms = () =>
    app.execute<string[][]>(
      `return [...document.querySelectorAll("#gls-list .gls-row")].map((li) =>
         [li.querySelector(".gls-row__term").textContent, li.querySelector(".gls-row__tr").textContent]);`,
    );

  // One workbook saved by LibreOffice Calc with each delimiter; the semicolon file has every
  // text cell quoted.
  it.each(["semicolon", "tab", "comma"])(
    "imports every term of the file Calc wrote with a %s between cells",
    async (kind) => {
      const name = `glossary.${kind}.csv`;
      await app.upload("#gls-file", join(fixtures, name));
      await app.waitFor(
        `return document.getElementById("gls-status").textContent.startsWith("Imported 4 terms from " + arguments[0])`,
        20_000,
        name,
      );
      const replaced =
        kind === "semicolon"
          ? "4 added, none replaced"
          : "0 added, 4 replaced entries already there";
      expect(await app.text("#gls-status")).toBe(
        `Imported 4 terms from ${name}: ${replaced}. Skipped 1 row with a blank term.`,
      );
      // In the list's order, which follows the page's locale.
      expect((await terms()).sort()).toEqual([
        ["Bank", "bank, financial institution"],
        ["Müller", "miller"],
        ["cloud computing", "Cloud-Computing"],
        ["river", 'der "Fluss"; Strom'],
      ]);
    },
  );

  it("translates a term with the entry of the run's pair rather than the one for all pairs", async () => {
    await app.screenshot("glossary-imported-semicolons");
    // "river" is there for all pairs; now also for English → German alone.
    await app.click("#gls-term");
    await app.type("#gls-term", "river");
    await app.click("#gls-translation");
    await app.type("#gls-translation", "Strom");
    await app.click('#gls-src option[value="eng_Latn"]');
    await app.click('#gls-tgt option[value="deu_Latn"]');
    await app.click("#gls-add");
    await app.waitFor(
      `return document.getElementById("gls-status").textContent.startsWith('"river"')`,
    );

    await app.click("#tab-translate");
    await app.click('#from option[value="eng_Latn"]');
    await app.click('#to option[value="deu_Latn"]');
    await app.click("#input");
    await app.type("#input", "The river runs north.");
    await app.click("#translate");
    await app.waitFor(idle, 30_000);
    expect(await app.text("#result")).toBe("[deu_Latn] The Strom runs north.");
  });

  it("keeps the keyboard on the list when a term is removed with Enter", async () => {
    await app.click("#tab-glossary");
    const focused = () =>
      app.execute<string>(
        `const f = document.activeElement; return f.id || f.getAttribute("aria-label") || f.tagName;`,
      );
    const labels = () =>
      app.execute<string[]>(
        `return [...document.querySelectorAll("#gls-list button")].map((b) => b.getAttribute("aria-label"));`,
      );
    // From the first row, Tab goes to its Remove button, and again to the second row's.
    await app.click("#gls-list .gls-row");
    await app.press(Keys.Tab);
    await app.press(Keys.Tab);
    let before = await labels();
    expect(before).toHaveLength(5);
    expect(await focused()).toBe(before[1]);
    // Enter removes the row; the focus goes on to the row that took its place, so Enter again
    // removes that one, down to the last row, then up from it, and to the list once it is empty.
    for (const at of [1, 1, 1, 1, 0]) {
      await app.press(Keys.Enter);
      await app.waitFor(
        `return document.querySelectorAll("#gls-list .gls-row").length === arguments[0]`,
        10_000,
        before.length - 1,
      );
      const after = await labels();
      expect(after).toEqual(before.filter((_, i) => i !== at));
      expect(await focused()).toBe(
        after.length > 0 ? after[Math.min(at, after.length - 1)] : "gls-list",
      );
      before = after;
    }
  });
  it("refuses a file one byte past the import's limit with the limit named, and takes one a KB under it", async () => {
    const limit = 8 * 1024 * 1024;
    // Rows of long translations under a header of column names, filled up to the size wanted.
    const csvOfSize = (size: number) => {
      const header = "source,target\n";
      const row = (i: number) => `long term ${i},${"lange Übersetzung ".repeat(440)}\n`;
      let text = header;
      for (let i = 0; Buffer.byteLength(text) + Buffer.byteLength(row(i)) < size; i++)
        text += row(i);
      return {
        text: text + "x".repeat(size - Buffer.byteLength(text) - 2) + ",y",
        rows: text.split("\n").length - 1,
      };
    };
    const over = join(home, "over.csv");
    writeFileSync(over, csvOfSize(limit + 1).text);
    await app.upload("#gls-file", over);
    await app.waitFor(
      `return document.getElementById("gls-error").textContent === arguments[0]`,
      20_000,
      '"over.csv" is 8.1 MB: too large to import here. A glossary file can be at most 8 MB; split it into smaller files.',
    );
    await app.screenshot("glossary-import-too-large");

    const under = join(home, "under.csv");
    const { text, rows } = csvOfSize(limit - 1024);
    writeFileSync(under, text);
    await app.upload("#gls-file", under);
    // The header's two cells name the columns: no term "source" is made of them.
    await app.waitFor(
      `return document.getElementById("gls-status").textContent === arguments[0]`,
      120_000,
      `Imported ${rows} terms from under.csv: ${rows} added, none replaced. The first row ("source", "target") was taken as column names, not as a term.`,
    );
    expect(await app.execute(`return document.getElementById("gls-error").hidden`)).toBe(true);
    // The tab lists 500 rows at first and counts the others.
    await app.waitFor(
      `const listed = document.querySelectorAll("#gls-list .gls-row").length;
       const more = document.getElementById("gls-more");
       const rest = more.hidden ? 0 : Number(more.textContent.split("(")[1].split(" not")[0].replace(/[^0-9]/g, ""));
       return listed === Math.min(arguments[0], 500) && rest === arguments[0] - listed;`,
      60_000,
      rows,
    );
    await app.screenshot("glossary-import-under-limit");

    // From the keyboard: Tab from the last row listed reaches the button, Enter lists more and
    // keeps the focus on it, and once the last rows are listed the focus goes on to the first
    // of them rather than to the page.
    const focused = () =>
      app.execute<string>(
        `const f = document.activeElement; return f.id || f.getAttribute("aria-label") || f.tagName;`,
      );
    const listedNow = `return document.querySelectorAll("#gls-list .gls-row").length === arguments[0]`;
    await app.click("#gls-list .gls-row:last-child");
    await app.press(Keys.Tab);
    await app.press(Keys.Tab);
    expect(await focused()).toBe("gls-more");
    await app.press(Keys.Enter);
    await app.waitFor(listedNow, 10_000, Math.min(rows, 1000));
    expect(rows).toBeGreaterThan(1000);
    expect(await focused()).toBe("gls-more");
    await app.press(Keys.Enter);
    await app.waitFor(listedNow, 10_000, rows);
    expect(await app.execute(`return document.getElementById("gls-more").hidden`)).toBe(true);
    expect(await focused()).toBe(
      await app.execute<string>(
        `return document.querySelectorAll("#gls-list .gls-row")[1000].querySelector("button").getAttribute("aria-label")`,
      ),
    );
  });
});
