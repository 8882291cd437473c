// Whole texts through the pipeline's entry with an engine that answers each unit with the draft
// given: what a person gets back from right and from plainly wrong drafts.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { TranslationEngine } from "./engine";
import type { GlossaryEntry } from "./glossary-entry";
import { translateText } from "./translate";

/** An engine that answers each unit (as the engine sees it, masked) with its draft. */
function draftingEngine(drafts: Readonly<Record<string, string>>): TranslationEngine & {
  sent: string[];
} {
  const sent: string[] = [];
  return {
    id: "drafts",
    where: "device",
    sent,
    translate(text) {
      sent.push(text);
      const draft = drafts[text];
      return draft === undefined
        ? Promise.reject(new Error(`no draft for ${JSON.stringify(text)}`))
        : Promise.resolve(draft);
    },
  };
}

interface DraftCase {
  name: string;
  text: string;
  drafts: Record<string, string>;
  /** The joined translation. */
  expected: string;
  /** Every warning of the run; none when left out. */
  warnings?: string[];
  source?: string;
  target?: string;
  glossary?: GlossaryEntry[];
}

async function run(c: DraftCase) {
  const engine = draftingEngine(c.drafts);
  const result = await translateText(c.text, {
    source: c.source ?? "eng_Latn",
    target: c.target ?? "deu_Latn",
    engine,
    ...(c.glossary ? { glossary: c.glossary } : {}),
  });
  return { result, sent: engine.sent };
}

const cases = (list: DraftCase[]) => list.map((c) => [c.name, c] as const);

async function expectCase(c: DraftCase) {
  const { result } = await run(c);
  expect(result.text).toBe(c.expected);
  expect(result.warnings ?? []).toEqual(c.warnings ?? []);
}

beforeEach(() => {
  vi.spyOn(console, "info").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(() => {
  vi.restoreAllMocks();
});

describe("translateText keeps the text's lines and white space", () => {
  it.each(
    cases([
      {
        name: "a list keeps one item a line",
        text: "Shopping list:\n- milk\n- eggs",
        drafts: { "Shopping list:": "Einkaufsliste:", "- milk": "- Milch", "- eggs": "- Eier" },
        expected: "Einkaufsliste:\n- Milch\n- Eier",
      },
      {
        name: "a letter keeps its salutation on its own line",
        text: "Dear Anna,\nthank you for the flowers.\n\nBest wishes,\nBob",
        drafts: {
          "Dear Anna,": "Liebe Anna,",
          "thank you for the flowers.": "danke für die Blumen.",
          "Best wishes,": "Viele Grüße,",
          Bob: "Bob",
        },
        expected: "Liebe Anna,\ndanke für die Blumen.\n\nViele Grüße,\nBob",
      },
      {
        name: "indented lines and paragraphs keep their indentation",
        text: "Steps:\n\t1. Open the lid.\n    2. Pour the water.\n\n  The end.",
        drafts: {
          "Steps:": "Schritte:",
          "1. Open the lid.": "1. Den Deckel öffnen.",
          "2. Pour the water.": "2. Das Wasser eingießen.",
          "The end.": "Das Ende.",
        },
        expected: "Schritte:\n\t1. Den Deckel öffnen.\n    2. Das Wasser eingießen.\n\n  Das Ende.",
      },
      {
        name: "sentences of one line are still joined by a space",
        text: "The door is open. The window is shut.\nBye.",
        drafts: {
          "The door is open.": "Die Tür ist offen.",
          "The window is shut.": "Das Fenster ist zu.",
          "Bye.": "Tschüss.",
        },
        expected: "Die Tür ist offen. Das Fenster ist zu.\nTschüss.",
      },
      {
        name: "a tab in a label stays a tab, and a right draft is no loop",
        text: "Name\tAge",
        drafts: { "Name\tAge": "Name\tAlter" },
        expected: "Name\tAlter",
      },
      {
        name: "a table row keeps its tabs",
        text: "Name\tAge\tCity\nAnna\t34\tBerlin",
        drafts: {
          "Name\tAge\tCity": "Name\tAlter\tStadt",
          "Anna\t34\tBerlin": "Anna\t34\tBerlin",
        },
        expected: "Name\tAlter\tStadt\nAnna\t34\tBerlin",
      },
    ]),
  )("%s", async (_name, c) => {
    await expectCase(c);
  });
});

describe("translateText warns of a changed number", () => {
  const check = (n: string) => `check the number ${n}`;
  it.each(
    cases([
      {
        name: "a decimal point lost",
        text: "Take 2.5 mg twice a day.",
        drafts: { "Take 2.5 mg twice a day.": "Nehmen Sie zweimal täglich 25 mg." },
        expected: "Nehmen Sie zweimal täglich 25 mg.",
        warnings: [check("2.5")],
      },
      {
        name: "a volume read tenfold",
        text: "Drink 1.5 l of water.",
        drafts: { "Drink 1.5 l of water.": "Trinken Sie 15 l Wasser." },
        expected: "Trinken Sie 15 l Wasser.",
        warnings: [check("1.5")],
      },
      {
        name: "a dose with a zero added",
        text: "Take 15 mg at night.",
        drafts: { "Take 15 mg at night.": "Nehmen Sie nachts 150 mg." },
        expected: "Nehmen Sie nachts 150 mg.",
        warnings: [check("15")],
      },
      {
        name: "a lost minus sign",
        text: "It is -5 degrees outside.",
        drafts: { "It is -5 degrees outside.": "Draußen sind es 5 Grad." },
        expected: "Draußen sind es 5 Grad.",
        warnings: [check("-5")],
      },
      {
        name: "the same numbers in German writing",
        text: "Take 2.5 mg of the 1,000 mg pack at 14:30.",
        drafts: {
          "Take 2.5 mg of the 1,000 mg pack at 14:30.":
            "Nehmen Sie um 14.30 Uhr 2,5 mg aus der 1.000-mg-Packung.",
        },
        expected: "Nehmen Sie um 14.30 Uhr 2,5 mg aus der 1.000-mg-Packung.",
      },
      {
        name: "the same numbers in French writing",
        text: "The tank holds 1,000 l.",
        target: "fra_Latn",
        drafts: { "The tank holds 1,000 l.": "Le réservoir contient 1 000 l." },
        expected: "Le réservoir contient 1 000 l.",
      },
    ]),
  )("%s", async (_name, c) => {
    await expectCase(c);
  });
});

describe("translateText keeps links, addresses and terms", () => {
  const glossary: GlossaryEntry[] = [{ term: "Pelundra", translation: "Pelundra®", updatedAt: 1 }];
  it.each(
    cases([
      {
        name: "a link the engine dropped is put back at the end of the sentence",
        text: "See https://example.com/docs for details.",
        drafts: { "See ZXQTERM0ZXQ for details.": "Siehe für Details." },
        expected: "Siehe für Details https://example.com/docs.",
      },
      {
        name: "a dropped address and forced term come back in their order",
        text: "Ask Pelundra or mail help@example.org today!",
        glossary,
        drafts: { "Ask ZXQTERM0ZXQ or mail ZXQTERM1ZXQ today!": "Fragen Sie heute!" },
        expected: "Fragen Sie heute Pelundra® help@example.org!",
      },
      {
        name: "a link the engine repeated is placed once",
        text: "Open https://example.com/a now, please.",
        drafts: {
          "Open ZXQTERM0ZXQ now, please.": "Öffnen Sie ZXQTERM0ZXQ jetzt, bitte ZXQTERM0ZXQ.",
        },
        expected: "Öffnen Sie https://example.com/a jetzt, bitte.",
      },
      {
        name: "an address does not take the sentence's full stop in",
        text: "Contact me at bob@example.org.",
        drafts: { "Contact me at ZXQTERM0ZXQ.": "Kontaktieren Sie mich unter ZXQTERM0ZXQ." },
        expected: "Kontaktieren Sie mich unter bob@example.org.",
      },
      {
        name: "an address in brackets leaves them to the sentence",
        text: "Write (bob@example.org) today.",
        drafts: { "Write (ZXQTERM0ZXQ) today.": "Schreiben Sie heute (ZXQTERM0ZXQ)." },
        expected: "Schreiben Sie heute (bob@example.org).",
      },
      {
        name: "a link keeps its own bracket, not the sentence's",
        text: "(Read https://en.example.org/wiki/Tea_(drink)).",
        drafts: { "(Read ZXQTERM0ZXQ).": "(Lesen Sie ZXQTERM0ZXQ)." },
        expected: "(Lesen Sie https://en.example.org/wiki/Tea_(drink)).",
      },
      {
        name: "a doubled full stop at the end is one, an ellipsis stays",
        text: "Write to me soon. We will wait for you...",
        drafts: {
          "Write to me soon.": "Schreiben Sie mir bald..",
          "We will wait for you...": "Wir warten auf Sie...",
        },
        expected: "Schreiben Sie mir bald. Wir warten auf Sie...",
      },
    ]),
  )("%s", async (_name, c) => {
    await expectCase(c);
  });

  it("sends a long link to the engine masked whole, never cut in two", async () => {
    const link = `https://example.com/${"k3y".repeat(200)}`;
    const { result, sent } = await run({
      name: "",
      text: `Download the file from ${link} right now`,
      drafts: {
        "Download the file from ZXQTERM0ZXQ": "Laden Sie die Datei von ZXQTERM0ZXQ herunter",
        "right now": "sofort",
      },
      expected: "",
    });
    expect(sent).toEqual(["Download the file from ZXQTERM0ZXQ", "right now"]);
    expect(result.text).toBe(`Laden Sie die Datei von ${link} herunter sofort`);
  });
});

describe("translateText stops while the engine drafts", () => {
  it("rejects as stopped at once, keeping the finished sentences, however long the engine takes", async () => {
    const controller = new AbortController();
    const delivered: string[] = [];
    let unanswered = 0;
    const engine: TranslationEngine = {
      id: "stuck",
      where: "device",
      translate(text) {
        if (text === "The first sentence is here.") return Promise.resolve("Der erste Satz.");
        // An engine that does not answer: Stop is pressed while it drafts.
        unanswered++;
        queueMicrotask(() => controller.abort());
        return new Promise<string>(() => {});
      },
    };
    await expect(
      translateText("The first sentence is here. The second one never comes back.", {
        source: "eng_Latn",
        target: "deu_Latn",
        engine,
        signal: controller.signal,
        onSentence: (r) => delivered.push(r.text),
      }),
    ).rejects.toMatchObject({ name: "AbortError" });
    expect(unanswered).toBe(1);
    expect(delivered).toEqual(["Der erste Satz."]);
  });
});

describe("translateText's clean-up and checks leave right drafts right", () => {
  const loop = "the first draft looped on this short text — kept the clean part, check it";
  const mail: GlossaryEntry[] = [{ term: "mail", translation: "Post", updatedAt: 1 }];
  it.each(
    cases([
      {
        name: "a run-on draft cut after its first sentences keeps their full stop",
        text: "The course takes place in room four next to the hall.",
        drafts: {
          "The course takes place in room four next to the hall.":
            "Der Kurs findet in Raum vier statt. Bitte bringen Sie Ihre Unterlagen mit, und kommen Sie bitte alle pünktlich zum Kurs.",
        },
        expected: "Der Kurs findet in Raum vier statt. Bitte bringen Sie Ihre Unterlagen mit.",
        warnings: [loop],
      },
      {
        name: "a German date is no broken sentence, and the month no lost permission",
        text: "The meeting is on 3 May in the office.",
        drafts: { "The meeting is on 3 May in the office.": "Die Sitzung ist am 3. Mai im Büro." },
        expected: "Die Sitzung ist am 3. Mai im Büro.",
      },
      {
        name: "a German ordinal floor is no broken sentence",
        text: "Our office is on the third floor of the building.",
        drafts: {
          "Our office is on the third floor of the building.":
            "Unser Büro ist im 3. Stock des Gebäudes.",
        },
        expected: "Unser Büro ist im 3. Stock des Gebäudes.",
      },
      {
        name: "a Danish date is no broken sentence",
        target: "dan_Latn",
        text: "Pay the invoice by May 7th at the latest.",
        drafts: {
          "Pay the invoice by May 7th at the latest.": "Betal fakturaen senest den 7. maj.",
        },
        expected: "Betal fakturaen senest den 7. maj.",
      },
      {
        name: "a permission that was lost is still warned of",
        text: "You may leave on 7 May.",
        drafts: { "You may leave on 7 May.": "Sie gehen am 7. Mai." },
        expected: "Sie gehen am 7. Mai.",
        warnings: ['a permission ("may / allowed") may have been lost — check it'],
      },
      {
        name: "a decimal comma is no list separator for the run-on clean-up",
        text: "Add 0.5 l",
        drafts: { "Add 0.5 l": "Geben Sie 0,5 l Wasser hinzu" },
        expected: "Geben Sie 0,5 l Wasser hinzu",
      },
      {
        name: "a price keeps its cents through the run-on clean-up",
        text: "Price 1.99",
        drafts: { "Price 1.99": "Preis 1,99 Euro pro Stück" },
        expected: "Preis 1,99 Euro pro Stück",
      },
      {
        name: "a term is not applied inside a hyphenated word",
        text: "Send the mail by e-mail or as mail-merge.",
        glossary: mail,
        drafts: {
          "Send the ZXQTERM0ZXQ by e-mail or as mail-merge.":
            "Senden Sie die ZXQTERM0ZXQ per E-Mail oder als Serienbrief.",
        },
        expected: "Senden Sie die Post per E-Mail oder als Serienbrief.",
      },
    ]),
  )("%s", async (_name, c) => {
    await expectCase(c);
  });
});
