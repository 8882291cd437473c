import { describe, expect, it } from "vitest";
import {
  cleanScreenText,
  cutTrailingFooter,
  isBoilerplateLine,
  joinWrappedLines,
  pictureLines,
  stripBulletMarker,
} from "./clean";

describe("joinWrappedLines", () => {
  it.each([
    [
      "a wrapped sentence, then a line after a sentence end, then a paragraph",
      "The quick brown\nfox jumps.\nNext line\n\nNew paragraph",
      "The quick brown fox jumps.\nNext line\n\nNew paragraph",
    ],
    ["CR LF and lone CR as line ends", "one\r\ntwo.\rthree", "one two.\nthree"],
    ["a blank line holding spaces and tabs", "a\n \t\n\n\nb", "a\n\nb"],
    ["lines trimmed, empty ones dropped", "  a  \n\n\n  \n  b  ", "a\n\nb"],
    ["closing quotes after the mark", "He said “yes.”\nThen left", "He said “yes.”\nThen left"],
    ["sentence ends of other scripts", "问题。\n下一个\nسؤال؟\nتالي", "问题。\n下一个 سؤال؟\nتالي"],
    ["a colon ends a line, a comma does not", "Note:\nbuy milk,\neggs", "Note:\nbuy milk, eggs"],
    ["nothing but white space", " \n\t\n ", ""],
  ])("%s", (_, text, joined) => {
    expect(joinWrappedLines(text)).toBe(joined);
  });
});

describe("stripBulletMarker", () => {
  it.each([
    ["• Item one", "Item one"],
    ["- Item", "Item"],
    ["  ► Arrow item", "Arrow item"],
    ["— dash item", "dash item"],
    ["eWelcome", "Welcome"],
    ["® Registered bullet", "Registered bullet"],
    ["®Glued", "Glued"],
    ["*STAR", "STAR"],
    ["e mail", "mail"],
    // Words that begin with an E are no bullets: their first letter stays.
    ["EXIT NOW", "EXIT NOW"],
    ["EDIT", "EDIT"],
    ["ENTER your code", "ENTER your code"],
    ["EMAIL us", "EMAIL us"],
    ["EU rules", "EU rules"],
    ["Email", "Email"],
    // A marker with nothing after it, or before a digit, is left alone.
    ["- 42", "- 42"],
    ["•", "•"],
    ["plain text", "plain text"],
  ])("%j becomes %j", (line, stripped) => {
    expect(stripBulletMarker(line)).toBe(stripped);
  });
});

describe("cutTrailingFooter", () => {
  it.each([
    // The sentence before the marker has 25 characters: cut.
    ["Thank you for your visit. 555-123-4567", "Thank you for your visit."],
    // Only 19: kept whole.
    ["See you again soon. 555-123-4567", "See you again soon. 555-123-4567"],
    // The phone number's parenthesis goes with it.
    ["Thank you for your visit. (555) 123-4567", "Thank you for your visit."],
    ["We are open every day! www.example.com", "We are open every day!"],
    ["Our offices have moved. 1200 Main Street, Springfield", "Our offices have moved."],
    ["Les bureaux sont fermés. Membre de l’association", "Les bureaux sont fermés."],
    ["This letter was approved. Member of the board", "This letter was approved."],
    ["Signed by both parties. Initials: J.D.", "Signed by both parties."],
    // What stays must end a sentence.
    ["Opening hours and prices 555-123-4567", "Opening hours and prices 555-123-4567"],
    // A marker before position 20 leaves the line alone, as does one inside a word.
    ["www.example.com is our new home.", "www.example.com is our new home."],
    ["The report was filed. XMember of the board", "The report was filed. XMember of the board"],
    // Markers are case-sensitive.
    ["The report was filed. member of the board", "The report was filed. member of the board"],
    // Only the first marker counts.
    [
      "Call 555-123-4567 today. See www.example.com",
      "Call 555-123-4567 today. See www.example.com",
    ],
  ])("%j becomes %j", (line, cut) => {
    expect(cutTrailingFooter(line)).toBe(cut);
  });
});

describe("isBoilerplateLine", () => {
  it.each([
    // Two signals (page number, phone) and two words longer than three letters.
    ["Call 555-123-4567, page 2 of 9", true],
    ["Page 3 of 12 · www.example.com", true],
    ["Suite 400, 1-800-555-0199, info@example.com, H3Z 2Y7", true],
    ["1200 Main Street, Suite 300, Montréal QC H3B 4W8", true],
    // Two signals but many words: a sentence that mentions them.
    [
      "Please write to us at info@example.com or call our friendly support team on 555-123-4567 whenever you have questions about your recent order, delivery or billing account",
      false,
    ],
    ["Visit www.example.com for more", false],
    // Under 12 characters is never boilerplate.
    ["Rue @ab.com", false],
    ["Rue @abc.com", true],
    ["page 2 of 9", false],
    ["Just an ordinary sentence.", false],
  ])("%j is boilerplate: %s", (line, expected) => {
    expect(isBoilerplateLine(line)).toBe(expected);
  });
});

describe("cleanScreenText", () => {
  it.each([
    [
      "paragraph breaks do not survive",
      "The quick brown\nfox jumps.\nNext line\n\nNew paragraph",
      "The quick brown fox jumps.\nNext line\nNew paragraph",
    ],
    [
      "bullets off, footer cut, contact line dropped",
      "• First point.\n• Second point.\n\nThank you for your visit. 555-123-4567\n\nCall 555-123-4567, page 2 of 9",
      "First point.\nSecond point.\nThank you for your visit.",
    ],
    ["only boilerplate", "Call 555-123-4567, page 2 of 9", ""],
    ["empty", "", ""],
  ])("%s", (_, text, cleaned) => {
    expect(cleanScreenText(text)).toBe(cleaned);
  });
});

describe("pictureLines", () => {
  it.each([
    [
      "paragraphs and sentence ends are units, wrapped lines joined",
      "The quick brown\nfox jumps.\nNext line\n\nNew paragraph",
      ["The quick brown fox jumps.", "Next line", "New paragraph"],
    ],
    [
      "a line of digits only is dropped before the join, a one-word line is kept",
      "Total\n12 345\nHello",
      ["Total Hello"],
    ],
    ["a one-word line", "Hello", ["Hello"]],
    [
      "white space inside a unit collapses, CR LF line ends",
      "•  Two   spaces\tand a tab\r\n\r\n2024",
      ["Two spaces and a tab"],
    ],
    ["no letter anywhere", "12\n— 3 —\n", []],
  ])("%s", (_, text, units) => {
    expect(pictureLines(text)).toEqual(units);
  });
});

// What this computer's text recognition read from the project's own test pictures
// (tests/support/fixtures/ocr), and the units and screen text made of it.
describe("recognised text of the test pictures", () => {
  const MUSEUM =
    "Welcome to the city museum.\nThe galleries are open every day from\nnine in the morning until six at night.\n¢ Tickets are sold at the door.\n¢ Guided tours start at noon.\nCall 555-123-4567, page 2 of 9";
  const MUSEUM_UNITS = [
    "Welcome to the city museum.",
    "The galleries are open every day from nine in the morning until six at night.",
    "Tickets are sold at the door.",
    "Guided tours start at noon.",
  ];

  it.each([
    ["museum.png", MUSEUM, MUSEUM_UNITS],
    ["two_lines.png", "Hello World\nReading pictures", ["Hello World Reading pictures"]],
    // Interface labels carry no sentence ends, so they read as one run.
    [
      "interface.png",
      "Export settings\nOpen folder after export\nOpen folder\nExport",
      ["Export settings Open folder after export Open folder Export"],
    ],
    // Round and hollow bullets as Tesseract reads them at small sizes.
    [
      "bullets",
      "* Tickets are sold at the door.\n° Guided tours start at noon.\n» Dogs are welcome.",
      ["Tickets are sold at the door.", "Guided tours start at noon.", "Dogs are welcome."],
    ],
  ])("%s", (_, recognised, units) => {
    expect(pictureLines(recognised)).toEqual(units);
    expect(cleanScreenText(recognised)).toBe(units.join("\n"));
  });
});
