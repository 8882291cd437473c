import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import {
  docExtension,
  translateDocument,
  type DocExtension,
  type TextFileInfo,
} from "../../web/formats/index";
import { fixtureBytes, officeFixture } from "../support/web/fixtures";
import { ffmpegCues, libreofficeText, scratchFolder, tools } from "../support/web/tools";
import { centralRecords, directoryEntries, zipEntries } from "../support/web/zip";
import { startApp, type AppHandle } from "./harness";
import { bundleModule } from "./page-module";

// The document formats read and write containers through the web view's own compression
// streams, which the unit tests meet only in Node's version of them.
describe("document containers in the application's web view", () => {
  let app: AppHandle;
  let formats = "";
  beforeAll(async () => {
    formats = await bundleModule("web/formats/index.ts", "PelFormats", "es");
    app = await startApp();
  }, 120_000);
  afterAll(() => app?.dispose());

  const base64 = (bytes: Uint8Array) => Buffer.from(bytes).toString("base64");

  /**
   * Translates a file in the page, each string marked (or left as it is), and answers its bytes,
   * the strings the page sent and what it says of the file's text.
   */
  const inPage = async (kind: DocExtension, input: Uint8Array, mark: boolean) => {
    const r = await app.executeAsync<{
      ok?: { bytes: string; sent: string[]; textFile?: TextFileInfo };
      err?: string;
      reason?: string;
    }>(
      `const [code, kind, input, mark, done] = arguments;
       const load = window.PelFormats
         ? Promise.resolve(window.PelFormats)
         : import(URL.createObjectURL(new Blob([code], { type: "text/javascript" })));
       load.then(async (m) => {
         window.PelFormats = m;
         const bytes = Uint8Array.from(atob(input), (c) => c.charCodeAt(0));
         const sent = [];
         const translate = async (strings) => {
           sent.push(...strings);
           return strings.map((s) => (mark ? "«" + s + "»" : s));
         };
         const out = await m.translateDocument(kind, bytes, { translate }, { fileName: "x." + kind, target: "fra_Latn" });
         let text = "";
         for (const b of out.bytes) text += String.fromCharCode(b);
         return { bytes: btoa(text), sent, textFile: out.textFile };
       }).then((ok) => done({ ok }), (e) => done({ err: String(e && e.message ? e.message : e), reason: e && e.reason }));`,
      formats,
      kind,
      base64(input),
      mark,
    );
    if (r.err !== undefined) return { err: r.err, reason: r.reason };
    const { bytes, sent, textFile } = r.ok!;
    return { ok: new Uint8Array(Buffer.from(bytes, "base64")), sent, textFile };
  };

  const FILES: [string, DocExtension][] = [
    ["report.docx", "docx"],
    ["book.epub", "epub"],
    ["sample.pptx", "pptx"],
    ["sample.xlsx", "xlsx"],
    // Parts at other names than the usual ones, found through the package relationships.
    ["relocated.docx", "docx"],
    ["relocated.pptx", "pptx"],
    ["relocated.xlsx", "xlsx"],
  ];

  it("has the compression streams the containers use, so fflate is not needed there", async () => {
    const formats = await app.execute<string[]>(
      `return ["deflate-raw", "gzip"].filter((f) => {
         try { new DecompressionStream(f); new CompressionStream(f); return true; } catch { return false; }
       });`,
    );
    expect(formats).toEqual(["deflate-raw", "gzip"]);
  });

  it.each(FILES)(
    "%s: an unchanged translation gives every entry back as it was",
    async (file, kind) => {
      const input = officeFixture(file);
      const out = await inPage(kind, input, false);
      expect(out.err).toBeUndefined();
      expect(directoryEntries(out.ok!)).toEqual(directoryEntries(input));
    },
  );

  it.each(FILES)(
    "%s: a marked translation writes what it writes in the tests",
    async (file, kind) => {
      const input = officeFixture(file);
      const out = await inPage(kind, input, true);
      expect(out.err).toBeUndefined();
      const expected = await translateDocument(
        kind,
        input,
        { translate: async (strings) => strings.map((s) => `«${s}»`) },
        { fileName: `x.${kind}`, target: "fra_Latn" },
      );
      expect(zipEntries(out.ok!)).toEqual(zipEntries(expected.bytes));
    },
  );

  interface PlayerCue {
    id: string;
    start: number;
    end: number;
    /** Position and layout as the cue settings give them. */
    settings: (string | number | boolean)[];
    text: string;
  }

  /** A cue as the player shows it. */
  interface ShownCue {
    /** The title of its voice span, if any. */
    voice: string | null;
    /** The elements the player makes of it, their names outermost first. */
    elements: string[];
    /** Its text without the tags. */
    text: string;
  }

  /**
   * The cues the web view's own player reads from a WebVTT file: as the file gives them, or with
   * `shown` as it shows them.
   */
  function playerCues(vtt: string): Promise<{ ok?: PlayerCue[]; err?: string }>;
  function playerCues(vtt: string, shown: true): Promise<{ ok?: ShownCue[]; err?: string }>;
  function playerCues(vtt: string, shown = false) {
    return app.executeAsync<{ ok?: PlayerCue[] | ShownCue[]; err?: string }>(
      `const [vtt, shown, done] = arguments;
       const video = document.createElement("video");
       const track = document.createElement("track");
       track.kind = "subtitles";
       track.src = URL.createObjectURL(new Blob([vtt], { type: "text/vtt" }));
       track.addEventListener("load", () => {
         const cues = Array.from(track.track.cues, (c) => {
           if (!shown) {
             return {
               id: c.id,
               start: c.startTime,
               end: c.endTime,
               settings: [c.vertical, c.snapToLines, c.line, c.lineAlign, c.position, c.positionAlign, c.size, c.align],
               text: c.text,
             };
           }
           const html = c.getCueAsHTML();
           const voice = html.querySelector("[title]");
           return {
             voice: voice ? voice.getAttribute("title") : null,
             elements: Array.from(html.querySelectorAll("*"), (e) => e.localName),
             text: html.textContent,
           };
         });
         video.remove();
         done({ ok: cues });
       });
       track.addEventListener("error", () => done({ err: "the track did not load" }));
       video.append(track);
       document.body.append(video);
       track.track.mode = "hidden";`,
      vtt,
      shown,
    );
  }

  /** The cue's text marked as the page's translation marks it, inside its styling tags. */
  const marked = (text: string) => text.replace(/(<i>)?(.*?)(<\/i>)?$/, "$1«$2»$3");

  it("writes each WebVTT cue so the web view's player reads it, also one with no blank line before it", async () => {
    const input = fixtureBytes("fixtures/subtitles/run-on.vtt");
    const out = await inPage("vtt", input, true);
    expect(out.err).toBeUndefined();
    const before = await playerCues(new TextDecoder().decode(input));
    const after = await playerCues(new TextDecoder().decode(out.ok!));
    expect(before.err).toBeUndefined();
    expect(before.ok!.map((c) => c.text)).toEqual([
      "Hello there",
      "Good night",
      "<i>See you soon</i>",
    ]);
    expect(after.ok).toEqual(before.ok!.map((c) => ({ ...c, text: marked(c.text) })));
  });

  // Lines ended by a lone CR, as old files have them: every line, or in a CR LF file only the
  // lines of one cue. The player reads the same cues before and after, each one translated.
  it.each(["cr.vtt", "mixed.vtt"])(
    "%s: the player reads every cue of the translation with its id, times and settings",
    async (file) => {
      const input = fixtureBytes(`fixtures/subtitles/${file}`);
      const out = await inPage("vtt", input, true);
      expect(out.err).toBeUndefined();
      const before = await playerCues(new TextDecoder().decode(input));
      const after = await playerCues(new TextDecoder().decode(out.ok!));
      expect(before.err).toBeUndefined();
      expect(before.ok!.map((c) => [c.id, c.text])).toEqual([
        ["intro", "Welcome to the valley."],
        ["", "Where did you put\nthe keys?"],
        ["closing", "<i>Over there.</i>"],
      ]);
      expect(after.ok).toEqual(
        before.ok!.map((c) => ({ ...c, text: marked(c.text.replace("\n", " ")) })),
      );
    },
  );

  /** The voice of each cue and its text, as the player shows it. */
  const playerVoices = async (vtt: string) => {
    const { ok, err } = await playerCues(vtt, true);
    return { ok: ok?.map((c) => [c.voice, c.text]), err };
  };
  /** The elements of each cue and its text, as the player has them. */
  const playerMarkup = async (vtt: string) => {
    const { ok, err } = await playerCues(vtt, true);
    return { ok: ok?.map((c) => [c.elements, c.text] as const), err };
  };

  it("keeps each WebVTT cue's voice, closed or not, and its angle brackets as text", async () => {
    const input = fixtureBytes("fixtures/subtitles/voices.vtt");
    const out = await inPage("vtt", input, true);
    expect(out.err).toBeUndefined();
    expect(out.sent).toEqual(["We are in New York City", "We know that 2<3 & 5>1.", "Quiet now."]);
    const before = await playerVoices(new TextDecoder().decode(input));
    const after = await playerVoices(new TextDecoder().decode(out.ok!));
    expect(before.ok).toEqual([
      ["Roger Bingham", "We are in New York City"],
      ["Esme", "We know that 2<3 & 5>1."],
      ["Roger Bingham", "Quiet now."],
    ]);
    expect(after.ok).toEqual(before.ok!.map(([voice, text]) => [voice, `«${text}»`]));
  });

  it("keeps styling tags with an annotation around the translation, as the player reads them", async () => {
    const input = fixtureBytes("fixtures/subtitles/annotations.vtt");
    const out = await inPage("vtt", input, true);
    expect(out.err).toBeUndefined();
    expect(out.sent).toEqual(["No way!", "Stop right there.", "Over here."]);
    const before = await playerMarkup(new TextDecoder().decode(input));
    const after = await playerMarkup(new TextDecoder().decode(out.ok!));
    expect(before.err).toBeUndefined();
    expect(before.ok!.map(([names]) => names)).toEqual([["u"], ["b"], ["span", "i"]]);
    expect(after.ok).toEqual(before.ok!.map(([names, text]) => [names, `«${text}»`]));
  });

  it.runIf(tools.ffmpeg)(
    "keeps each SRT cue's position override in front of its text, as ffmpeg reads it",
    async () => {
      const input = fixtureBytes("fixtures/subtitles/positions.srt");
      const out = await inPage("srt", input, true);
      expect(out.err).toBeUndefined();
      expect(out.sent).toEqual([
        "The sign above the door says",
        "We know that 2<3 and 5>1.",
        "Top and slanted",
      ]);
      const scratch = scratchFolder();
      try {
        writeFileSync(join(scratch.dir, "source.srt"), input);
        writeFileSync(join(scratch.dir, "output.srt"), out.ok!);
        const cueTexts = async (name: string) =>
          (await ffmpegCues(join(scratch.dir, name))).split("\n").filter((l) => /[a-z]/i.test(l));
        const before = await cueTexts("source.srt");
        expect(before).toEqual([
          "{\\an8}The sign above the door says",
          // ffmpeg's own reading of SRT takes the brackets for a tag, in the source as well.
          "We know that 21.",
          "{\\an8}<i>Top and slanted</i>",
        ]);
        expect(await cueTexts("output.srt")).toEqual([
          "{\\an8}«The sign above the door says»",
          "«We know that 21.»",
          "{\\an8}<i>«Top and slanted»</i>",
        ]);
      } finally {
        scratch.remove();
      }
    },
  );

  // Written by iconv from tests/fixtures/encodings/source (see its make-fixtures). The web
  // view's own decoders read each one; the output is read back by the tool of its kind.
  const ENCODED = [
    ["fr.windows-1252.srt", "fr.srt"],
    ["tr.iso-8859-9.vtt", "tr.vtt"],
    ["ru.koi8-r.txt", "ru.txt"],
    ["ja.shift_jis.srt", "ja.srt"],
    ["zh.gb18030.csv", "zh.csv"],
    ["de.utf-16le.csv", "de.csv"],
    ["fr.utf-16be.txt", "fr.txt"],
    ["ja.utf-32le.txt", "ja.txt"],
    ["fr.utf-16le-unmarked.srt", "fr.srt"],
    ["fr.utf-16be-unmarked.txt", "fr.txt"],
    ["fr-oe.iso-8859-15.txt", "fr-oe.txt"],
    ["prices.windows-1252.csv", "prices.csv"],
  ] as const;

  it.runIf(tools.ffmpeg && tools.libreofficeCalc).each(ENCODED)(
    "%s: every line or cue is sent as its text, and the translation is read back by its tool",
    async (file, source) => {
      const kind = docExtension(file)!;
      const sourceBytes = fixtureBytes(`fixtures/encodings/source/${source}`);
      const sourceSent: string[] = [];
      await translateDocument(
        kind,
        sourceBytes,
        {
          translate: async (strings) => {
            sourceSent.push(...strings);
            return strings;
          },
        },
        { fileName: source, target: "fra_Latn" },
      );
      const out = await inPage(kind, fixtureBytes(`fixtures/encodings/${file}`), true);
      expect(out.err).toBeUndefined();
      expect(out.sent).toEqual(sourceSent);

      const scratch = scratchFolder();
      try {
        const path = join(scratch.dir, `out.${kind}`);
        writeFileSync(path, out.ok!);
        const read =
          kind === "srt" || kind === "vtt"
            ? await ffmpegCues(path)
            : kind === "csv"
              ? // Opened as a person opens it in the import dialog: in its encoding.
                (
                  await libreofficeText(
                    [path],
                    scratch.dir,
                    "csv",
                    `CSV:44,34,${out.textFile?.encoding === "utf-8" ? 76 : 65535}`,
                  )
                ).get("out.csv")!
              : (await libreofficeText([path], scratch.dir)).get("out.txt")!;
        expect(read).not.toContain("\uFFFD");
        for (const text of sourceSent) {
          // A cue's lines are joined into one; a CSV cell with a comma comes back quoted.
          expect(read).toContain(`«${text}»`);
        }
      } finally {
        scratch.remove();
      }
    },
  );

  it.each([
    ["the text it reads", "word/document.xml"],
    ["an entry it only copies", "word/styles.xml"],
  ])("refuses a document whose CRC is wrong in %s", async (_, name) => {
    const input = officeFixture("report.docx").slice();
    const index = directoryEntries(input).findIndex((e) => e.name === name);
    new DataView(input.buffer).setUint32(centralRecords(input)[index]! + 16, 0x12345678, true);
    const out = await inPage("docx", input, true);
    // A person is told the file is damaged; the log gets the reader's own reason.
    expect(out.err).toBe("This file is damaged or is not a Word document.");
    expect(out.reason).toBe(
      `container entry "${name}" is damaged: its CRC does not match its data`,
    );
  });
});
