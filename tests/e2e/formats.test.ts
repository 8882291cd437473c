import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { translateDocument, type DocExtension } from "../../web/formats/index";
import { fixtureBytes, officeFixture } from "../support/web/fixtures";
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

  /** Translates a file in the page, each string marked (or left as it is), and answers its bytes. */
  const inPage = async (kind: DocExtension, input: Uint8Array, mark: boolean) => {
    const r = await app.executeAsync<{ ok?: string; err?: string; reason?: string }>(
      `const [code, kind, input, mark, done] = arguments;
       const load = window.PelFormats
         ? Promise.resolve(window.PelFormats)
         : import(URL.createObjectURL(new Blob([code], { type: "text/javascript" })));
       load.then(async (m) => {
         window.PelFormats = m;
         const bytes = Uint8Array.from(atob(input), (c) => c.charCodeAt(0));
         const translate = async (strings) => strings.map((s) => (mark ? "«" + s + "»" : s));
         const out = await m.translateDocument(kind, bytes, { translate }, { fileName: "x." + kind, target: "fra_Latn" });
         let text = "";
         for (const b of out.bytes) text += String.fromCharCode(b);
         return btoa(text);
       }).then((ok) => done({ ok }), (e) => done({ err: String(e && e.message ? e.message : e), reason: e && e.reason }));`,
      formats,
      kind,
      base64(input),
      mark,
    );
    if (r.err !== undefined) return { err: r.err, reason: r.reason };
    return { ok: new Uint8Array(Buffer.from(r.ok!, "base64")) };
  };

  const FILES: [string, DocExtension][] = [
    ["report.docx", "docx"],
    ["book.epub", "epub"],
    ["sample.pptx", "pptx"],
    ["sample.xlsx", "xlsx"],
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

  /** The cues the web view's own player reads from a WebVTT file. */
  const playerCues = (vtt: string) =>
    app.executeAsync<{ ok?: PlayerCue[]; err?: string }>(
      `const [vtt, done] = arguments;
       const video = document.createElement("video");
       const track = document.createElement("track");
       track.kind = "subtitles";
       track.src = URL.createObjectURL(new Blob([vtt], { type: "text/vtt" }));
       track.addEventListener("load", () => {
         const cues = Array.from(track.track.cues, (c) => ({
           id: c.id,
           start: c.startTime,
           end: c.endTime,
           settings: [c.vertical, c.snapToLines, c.line, c.lineAlign, c.position, c.positionAlign, c.size, c.align],
           text: c.text,
         }));
         video.remove();
         done({ ok: cues });
       });
       track.addEventListener("error", () => done({ err: "the track did not load" }));
       video.append(track);
       document.body.append(video);
       track.track.mode = "hidden";`,
      vtt,
    );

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
