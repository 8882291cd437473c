// The files the writers make, read back by the project's own subtitle translator and by ffmpeg's
// subtitle readers: the same cues, at the same times, with the same text.
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, describe, expect, it } from "vitest";
import { translateDocument, type StringTranslator } from "../formats/index";
import { buildSubtitleExport, segmentsToCues, type SubtitleCue } from "./subtitles";

// Cues as a transcription leaves them (four: a small piece merged into the first, a long one
// split in two, one past the hour), and translations of which one holds a paragraph break.
const CUES: SubtitleCue[] = segmentsToCues([
  { text: "Good evening, and welcome to the harbour.", startMs: 1200, endMs: 3900 },
  { text: "Thanks.", startMs: 4000, endMs: 4400 },
  {
    text: "Tonight we follow the boats out past the lighthouse. The sea was calm and the wind was low.",
    startMs: 5000,
    endMs: 16_500,
  },
  { text: "Goodbye and good night", startMs: 3_723_004, endMs: 3_725_000 },
]);
const TRANSLATIONS = CUES.map((c, i) => (i === 1 ? `Ligne un\n\nligne deux` : `FR ${c.text}`));

const dir = mkdtempSync(join(tmpdir(), "pelundra-subs-"));
afterAll(() => rmSync(dir, { recursive: true, force: true }));

function written(format: string, translations: string[] = []): { path: string; text: string } {
  const text = buildSubtitleExport(format, CUES, translations);
  const path = join(dir, `${format}-${translations.length}.${format === "vtt" ? "vtt" : "srt"}`);
  writeFileSync(path, text);
  return { path, text };
}

/** The cue texts a file is expected to carry, line ends as LF. */
function expectedTexts(format: string, translations: string[]): string[] {
  return CUES.map((c, i) => {
    const t = translations[i]?.replace(/\n\n/g, "\n");
    if (!t) return c.text;
    return format === "bilingual" ? `${t}\n${c.text}` : t;
  });
}

/** What ffprobe reads: one packet per cue, with its start and duration in milliseconds. */
function ffprobeTimes(path: string): { startMs: number; endMs: number }[] {
  const out = execFileSync(
    "ffprobe",
    ["-v", "error", "-of", "json", "-show_packets", "-show_entries", "packet=pts,duration", path],
    { encoding: "utf8" },
  );
  const packets = (JSON.parse(out) as { packets: { pts: number; duration: number }[] }).packets;
  return packets.map((p) => ({ startMs: p.pts, endMs: p.pts + p.duration }));
}

/** The cue texts as ffmpeg reads them, through its WebVTT writer. */
function ffmpegTexts(path: string): string[] {
  const out = execFileSync("ffmpeg", ["-v", "error", "-i", path, "-f", "webvtt", "-"], {
    encoding: "utf8",
  });
  return out
    .replace(/\r\n/g, "\n")
    .split("\n\n")
    .slice(1)
    .filter((block) => block.trim() !== "")
    .map((block) => block.split("\n").slice(1).join("\n").trim());
}

const CASES: [string, string, string[]][] = [
  ["srt", "heard", []],
  ["vtt", "heard", []],
  ["srt", "translated", TRANSLATIONS],
  ["vtt", "translated", TRANSLATIONS],
  ["bilingual", "translated", TRANSLATIONS],
];

// ffmpeg starts for every file, which a busy machine can make slow.
const TOOL_TIME_MS = 60_000;

describe("written subtitles read back", () => {
  it(
    "keep markup characters of a WebVTT cue as text",
    () => {
      const path = join(dir, "markup.vtt");
      const text = "Fish & chips <3 > all";
      writeFileSync(path, buildSubtitleExport("vtt", [{ text, startMs: 0, endMs: 1500 }], []));
      expect(ffmpegTexts(path)).toEqual([text]);
    },
    TOOL_TIME_MS,
  );

  it.each(CASES)(
    "%s, %s, by ffmpeg",
    (format, _texts, translations) => {
      const { path } = written(format, translations);
      expect(ffprobeTimes(path)).toEqual(CUES.map(({ startMs, endMs }) => ({ startMs, endMs })));
      expect(ffmpegTexts(path)).toEqual(expectedTexts(format, translations));
    },
    TOOL_TIME_MS,
  );

  it.each(CASES)("%s, %s, by the document translator", async (format, _texts, translations) => {
    const { text } = written(format, translations);
    const asked: string[] = [];
    const upper: StringTranslator = {
      translate: async (strings) => {
        asked.push(...strings);
        return strings.map((s) => s.toUpperCase());
      },
    };
    const kind = format === "vtt" ? "vtt" : "srt";
    const out = await translateDocument(kind, new TextEncoder().encode(text), upper, {
      fileName: `talk.${kind}`,
      target: "deu_Latn",
    });
    // It finds every cue and its text (lines joined as a cue's lines are)...
    const texts = expectedTexts(format, translations).map((t) => t.replace(/\n/g, " "));
    expect(asked).toEqual(texts);
    // ...and writes the same file back with only the texts changed, every time kept.
    const upperCues = CUES.map((c, i) => ({ ...c, text: texts[i]!.toUpperCase() }));
    expect(new TextDecoder().decode(out.bytes)).toBe(buildSubtitleExport(kind, upperCues, []));
  });
});
