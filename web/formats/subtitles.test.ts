import { describe, expect, it } from "vitest";
import { joinCueLines, splitCueTags, translateSubtitles } from "./subtitles";
import type { StringTranslator } from "./core";
import { fixtureBytes, formatFixture as fixture } from "../../tests/support/web/fixtures";

function marker(answer: (s: string) => string = (s) => s.toUpperCase()) {
  const sent: string[] = [];
  const translator: StringTranslator = {
    translate: async (batch) => {
      sent.push(...batch);
      return batch.map(answer);
    },
  };
  return { translator, sent };
}

describe("joinCueLines", () => {
  it.each([
    [["I was going -", "to say"], "I was going to say"],
    [["well-", "known"], "wellknown"],
    [["soft\u00AD", "hyphen"], "softhyphen"],
    [["  first  ", "", "  second "], "first second"],
    [["今日は", "いい天気"], "今日はいい天気"],
    [["ภาษา", "ไทย"], "ภาษาไทย"],
    [["今日は", "OK"], "今日は OK"],
    [[], ""],
  ])("%j gives %j", (lines, joined) => {
    expect(joinCueLines(lines)).toBe(joined);
  });
});

describe("splitCueTags", () => {
  it.each([
    ["<i>I was going to say</i>", "<i>", "I was going to say", "</i>"],
    ["<v Roger><i>Hello.</i></v>", "<v Roger><i>", "Hello.", "</i></v>"],
    ["<c.yellow>Mind</c>", "<c.yellow>", "Mind", "</c>"],
    ["<B>Bold</b>", "<B>", "Bold", "</b>"],
    ["Put the <b>keys</b> down", "", "Put the keys down", ""],
    // An opening tag that is not closed at the end goes, as does a closing tag never opened.
    ["<i>Hello", "", "Hello", ""],
    ["<i>One</i> and <b>two</b>", "", "One and two", ""],
    // A voice, language or class span may be left open: it covers the whole cue.
    [
      "<v Roger Bingham>We are in New York City",
      "<v Roger Bingham>",
      "We are in New York City",
      "",
    ],
    ["<v.loud Esme>Hey!<i> Look.</i>", "<v.loud Esme>", "Hey! Look.", ""],
    ["<lang en-GB><c.yellow>Colour", "<lang en-GB><c.yellow>", "Colour", ""],
    // Any tag may carry an annotation, which means nothing outside a voice or a language.
    ["<u Mary>No way!</u>", "<u Mary>", "No way!", "</u>"],
    ["<b loud>Stop</b>", "<b loud>", "Stop", "</b>"],
    ["<c.yellow Joe><i Mary>Hi</i></c>", "<c.yellow Joe><i Mary>", "Hi", "</i></c>"],
    ["Say <i Mary>no</i> again", "", "Say no again", ""],
    // Closed inside the text, it covers only part of it and goes like any inner tag.
    ["<v Roger>Hi</v> there", "", "Hi there", ""],
    // Only what looks like a tag is one; the rest is text.
    ["We know that 2<3 and 5>1.", "", "We know that 2<3 and 5>1.", ""],
    ["<i>a <3 b and c > d</i>", "<i>", "a <3 b and c > d", "</i>"],
    ["<img src=x> <video> <br>", "", "<img src=x> <video> <br>", ""],
    ['<font color="#ff0">Hi</font> <u.x>there</u>', "", "Hi there", ""],
    ["<00:00:01.000>Karaoke <00:01.500>words", "", "Karaoke words", ""],
    // An SSA override block in front (a position most players read) stays in front.
    ["{\\an8}Top of the screen", "{\\an8}", "Top of the screen", ""],
    ["{\\an8}{\\i1}<i>Top</i>", "{\\an8}{\\i1}<i>", "Top", "</i>"],
  ])("%j", (text, lead, core, trail) => {
    expect(splitCueTags(text)).toEqual({ lead, core, trail });
  });

  it.each([
    ["Tom &amp; Jerry &lt;3 &gt;", "Tom & Jerry <3 >"],
    ["&nbsp;&lrm;&rlm;&#233;&#x1F600;", "\u00A0\u200E\u200F\u00E9\u{1F600}"],
    ["&unknown; &#xD800; & alone", "&unknown; &#xD800; & alone"],
  ])("reads the WebVTT character references of %j", (text, core) => {
    expect(splitCueTags(text, true).core).toBe(core);
    expect(splitCueTags(text, false).core).toBe(text);
  });
});

describe("translateSubtitles", () => {
  it("sends what each cue says, never a tag or an override block", async () => {
    const { translator, sent } = marker();
    await translateSubtitles(
      "WEBVTT\n\n00:01.000 --> 00:02.000\n<v Roger>2&lt;3 <b>and</b> 5&gt;1\n\n" +
        "00:03.000 --> 00:04.000\n{\\an8}<i>Top</i>\n",
      translator,
    );
    expect(sent).toEqual(["2<3 and 5>1", "Top"]);
  });

  it("translates each cue as one string and keeps ids, timings, CR LF and the BOM", async () => {
    const { translator, sent } = marker();
    const { text } = await translateSubtitles(fixture("talk.srt"), translator);
    expect(sent).toEqual(["I was going to say", "Where did you put the keys?", "Over there."]);
    expect(text).toBe(
      "\uFEFF" +
        [
          "1",
          "00:00:01,000 --> 00:00:03,200",
          "<i>I WAS GOING TO SAY</i>",
          "",
          "2",
          "00:00:03,400 --> 00:00:05,900",
          "WHERE DID YOU PUT THE KEYS?",
          "",
          "3",
          "00:00:06,000 --> 00:00:07,500",
          '<font color="#ffff00">OVER THERE.</font>',
          "",
          "4",
          "00:00:08,000 --> 00:00:09,000",
          "♪ ♪",
          "",
          "",
        ].join("\r\n"),
    );
  });

  it("keeps the WebVTT header, STYLE and NOTE blocks and cue settings", async () => {
    const source = fixture("talk.vtt");
    const { translator, sent } = marker();
    const { text } = await translateSubtitles(source, translator);
    expect(sent).toEqual(["Hello there.", "Mind the gap.", "This line has inner tags."]);
    const expected = source
      .replace("<i>Hello there.</i>", "<i>HELLO THERE.</i>")
      .replace("Mind the gap.", "MIND THE GAP.")
      .replace("This line has <b>inner</b> tags.", "THIS LINE HAS INNER TAGS.");
    expect(text).toBe(expected);
  });

  it.each(["talk.srt", "talk.vtt"])(
    "identity translation gives %s back byte for byte",
    async (name) => {
      const source = fixture(name);
      const { text } = await translateSubtitles(source, { translate: async (b) => b.slice() });
      expect(text).toBe(source);
    },
  );

  // Written by ffmpeg, then given a lone CR for line end: on every line, or (in a CR LF file) on
  // the second cue's timing and text lines only.
  const vttCues = [
    "WEBVTT",
    "",
    "intro",
    "00:01.000 --> 00:03.200 align:start position:10%",
    "WELCOME TO THE VALLEY.",
    "",
    "00:03.400 --> 00:05.900 line:0",
    "WHERE DID YOU PUT THE KEYS?",
    "",
    "closing",
    "00:06.000 --> 00:07.500",
    "<i>OVER THERE.</i>",
    "",
  ];
  describe.each([
    [
      "cr.srt",
      "\r",
      [
        "1",
        "00:00:01,000 --> 00:00:03,200",
        "WELCOME TO THE VALLEY.",
        "",
        "2",
        "00:00:03,400 --> 00:00:05,900",
        "WHERE DID YOU PUT THE KEYS?",
        "",
        "3",
        "00:00:06,000 --> 00:00:07,500",
        "<i>OVER THERE.</i>",
        "",
        "",
      ],
    ],
    ["cr.vtt", "\r", vttCues],
    ["mixed.vtt", "\r\n", vttCues],
  ])("%s, lines ended by a lone CR", (file, ending, lines) => {
    const source = new TextDecoder().decode(fixtureBytes(`fixtures/subtitles/${file}`));

    it("sends every cue and writes the file back with its own line end", async () => {
      const { translator, sent } = marker();
      const { text } = await translateSubtitles(source, translator);
      expect(sent).toEqual([
        "Welcome to the valley.",
        "Where did you put the keys?",
        "Over there.",
      ]);
      expect(text).toBe(lines.join(ending));
    });

    it("comes back from an unchanged translation with one line end throughout", async () => {
      const { text } = await translateSubtitles(source, { translate: async (b) => b.slice() });
      expect(text).toBe(source.split(/\r\n|\r|\n/).join(ending));
    });
  });

  it.each([
    ["a blank line inside the answer", "Line one\n\nLine two", ["Line one", "Line two"]],
    ["a line of spaces", "Line one\n   \nLine two", ["Line one", "Line two"]],
    ["CR LF and lone CR", "Line one\r\n\r\rLine two", ["Line one", "Line two"]],
    ["a single line feed", "Line one\nLine two", ["Line one", "Line two"]],
  ])("a translation with %s never ends the cue early", async (_name, answer, lines) => {
    const source =
      "1\n00:00:01,000 --> 00:00:02,000\nHello\n\n2\n00:00:03,000 --> 00:00:04,000\nBye\n";
    const { text } = await translateSubtitles(
      source,
      marker((s) => (s === "Hello" ? answer : s)).translator,
    );
    expect(text).toBe(
      [
        "1",
        "00:00:01,000 --> 00:00:02,000",
        ...lines,
        "",
        "2",
        "00:00:03,000 --> 00:00:04,000",
        "Bye",
        "",
      ].join("\n"),
    );
  });

  it.each([
    [
      "a cue without an id",
      "00:00:01.000 --> 00:00:02.000\nHi there",
      "00:00:01.000 --> 00:00:02.000\nHI THERE",
    ],
    [
      "a blank answer keeps the source lines",
      "1\n00:00:01,000 --> 00:00:02,000\nHi\nthere",
      "1\n00:00:01,000 --> 00:00:02,000\nHi\nthere",
    ],
    ["lines that are no cue", "just some\ntext lines", "just some\ntext lines"],
    [
      "a cue number and timing without the blank line before them start a new cue",
      "1\n00:00:01,000 --> 00:00:02,000\nHello there\n2\n00:00:03,000 --> 00:00:04,000\nGoodbye\n",
      "1\n00:00:01,000 --> 00:00:02,000\nHELLO THERE\n2\n00:00:03,000 --> 00:00:04,000\nGOODBYE\n",
    ],
    [
      "a WebVTT timing line straight after a cue's text starts a cue of its own",
      "WEBVTT\n\n00:01.000 --> 00:02.000\nHello there\n00:03.000 --> 00:04.000\nGood night",
      "WEBVTT\n\n00:01.000 --> 00:02.000\nHELLO THERE\n00:03.000 --> 00:04.000\nGOOD NIGHT",
    ],
    [
      "an SRT timing line after text starts a cue, whatever the line before it",
      "1\n00:00:01,000 --> 00:00:02,000\nHello there\nfriend\n00:00:03,000 --> 00:00:04,000\nGood night\n",
      "1\n00:00:01,000 --> 00:00:02,000\nHELLO THERE FRIEND\n00:00:03,000 --> 00:00:04,000\nGOOD NIGHT\n",
    ],
    [
      "a cue id and timing straight after a cue's text start the next cue with their id",
      "WEBVTT\n\nintro\n00:01.000 --> 00:02.000\nHello\n7\n00:03.000 --> 00:04.000\nBye\n",
      "WEBVTT\n\nintro\n00:01.000 --> 00:02.000\nHELLO\n7\n00:03.000 --> 00:04.000\nBYE\n",
    ],
    [
      "a timing line right after the header line is a cue, the header stays",
      "WEBVTT\n00:01.000 --> 00:02.000\nHello",
      "WEBVTT\n00:01.000 --> 00:02.000\nHELLO",
    ],
    [
      "a number in a cue's text is text when no timing follows it",
      "1\n00:00:01,000 --> 00:00:02,000\nThe answer is\n42\n",
      "1\n00:00:01,000 --> 00:00:02,000\nTHE ANSWER IS 42\n",
    ],
    [
      "an SRT cue's text with angle brackets that are no tags",
      "1\n00:00:01,000 --> 00:00:02,000\nWe know that 2<3 and 5>1.\n",
      "1\n00:00:01,000 --> 00:00:02,000\nWE KNOW THAT 2<3 AND 5>1.\n",
    ],
    [
      "a WebVTT cue's escaped brackets, read as text and written escaped again",
      "WEBVTT\n\n00:01.000 --> 00:02.000\nWe know that 2&lt;3 &amp; 5&gt;1.\n",
      "WEBVTT\n\n00:01.000 --> 00:02.000\nWE KNOW THAT 2&lt;3 &amp; 5&gt;1.\n",
    ],
    [
      "a WebVTT cue's bare brackets, written escaped",
      "WEBVTT\n\n00:01.000 --> 00:02.000\nWe know that 2<3 and 5>1.\n",
      "WEBVTT\n\n00:01.000 --> 00:02.000\nWE KNOW THAT 2&lt;3 AND 5&gt;1.\n",
    ],
    [
      "a WebVTT voice left open, as the format allows",
      "WEBVTT\n\n00:01.000 --> 00:02.000\n<v Roger Bingham>We are in\nNew York City\n",
      "WEBVTT\n\n00:01.000 --> 00:02.000\n<v Roger Bingham>WE ARE IN NEW YORK CITY\n",
    ],
    [
      "an SRT position override in front of the text",
      "1\n00:00:01,000 --> 00:00:02,000\n{\\an8}At the top\nof the screen\n",
      "1\n00:00:01,000 --> 00:00:02,000\n{\\an8}AT THE TOP OF THE SCREEN\n",
    ],
  ])("%s", async (name, source, expected) => {
    const answer = name.startsWith("a blank") ? () => "  " : undefined;
    const { text } = await translateSubtitles(source, marker(answer).translator);
    expect(text).toBe(expected);
  });
});
