// How files written by ffmpeg are cut into pieces, and which files are left to be decoded whole.
// That each piece decodes to the same samples as the whole file is checked in the web view.
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { afterAll, describe, expect, it } from "vitest";
import { audioPieces } from "./audio-pieces";

const dir = mkdtempSync(join(tmpdir(), "pelundra-pieces-"));
afterAll(() => rmSync(dir, { recursive: true, force: true }));

/** `seconds` of the espeak sentence over and over, written by ffmpeg with `args`. */
function written(name: string, seconds: number, args: string[], inputs: string[] = []): Blob {
  const out = join(dir, name);
  if (!existsSync(out))
    execFileSync("ffmpeg", [
      ...["-v", "error", "-y", "-stream_loop", "-1"],
      ...["-i", resolve("tests/support/fixtures/speech/spoken.wav"), ...inputs],
      ...["-t", String(seconds), ...args, out],
    ]);
  return new Blob([readFileSync(out)]);
}

const opus = ["-ar", "16000", "-ac", "1", "-c:a", "libopus", "-b:a", "16k"];

describe("cutting a long file into pieces", () => {
  it.each([
    ["Ogg Opus", "a.ogg", opus, 48_000, 16_000],
    ["Ogg Opus for a dub", "a.ogg", opus, 48_000, 48_000],
    ["WAV 22050 Hz", "b.wav", ["-c:a", "pcm_s16le"], 22_050, 16_000],
    [
      "WAV 44.1 kHz stereo float",
      "c.wav",
      ["-ar", "44100", "-ac", "2", "-c:a", "pcm_f32le"],
      44_100,
      48_000,
    ],
  ])(
    "%s: pieces that cover the file end to end, each with a lead-in",
    async (_, name, args, rate, out) => {
      const plan = await audioPieces(written(name, 95, args), out);
      expect(plan).not.toBeNull();
      expect(plan!.rate).toBe(rate);
      expect(plan!.frames).toBe(95 * rate);
      const pieces = plan!.pieces;
      // About 30 s each (Opus cuts fall on its pages of 1 s); the last 5 s join the third.
      expect(pieces).toHaveLength(3);
      for (const p of pieces)
        expect((p.to - p.from) / rate).toSatisfy((s: number) => s > 29 && s < 37);
      pieces.forEach((p, i) => {
        expect(p.from).toBe(i === 0 ? 0 : pieces[i - 1]!.to);
        if (i > 0) expect(p.from - p.origin).toBeGreaterThanOrEqual(0.3 * rate);
        expect(p.origin + p.frames).toBeGreaterThanOrEqual(p.to);
        // A cut on a whole frame at the output rate, so that no piece is shifted by a fraction.
        for (const at of [p.origin, p.from]) expect((at * out) % rate).toBe(0);
      });
      expect(pieces.at(-1)!.to).toBe(plan!.frames);
    },
  );

  it.each([
    ["Ogg Vorbis", "d.ogg", ["-c:a", "libvorbis"], []],
    ["MP3", "e.mp3", ["-c:a", "libmp3lame"], []],
    ["ADPCM WAV", "f.wav", ["-c:a", "adpcm_ms"], []],
    [
      "Ogg with two Opus streams",
      "g.ogg",
      ["-map", "0:a", "-map", "1:a", ...opus],
      ["-f", "lavfi", "-i", "sine"],
    ],
  ])("leaves %s to be decoded whole", async (_, name, args, inputs) => {
    expect(await audioPieces(written(name, 40, args, inputs), 16_000)).toBeNull();
  });

  it("leaves an Ogg file cut off inside a page to be decoded whole", async () => {
    const file = written("a.ogg", 95, opus);
    expect(await audioPieces(file, 16_000)).not.toBeNull();
    expect(await audioPieces(file.slice(0, file.size - 100), 16_000)).toBeNull();
  });
});
