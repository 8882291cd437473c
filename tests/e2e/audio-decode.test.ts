import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startApp, type AppHandle } from "./harness";
import { bundleModule, modulePage } from "./page-module";
import type { Comparison } from "./audio-page";

// Long files are decoded a piece at a time; what recognition and the dub get must be what the
// page's decoder gives for the whole file, with no step or click where two pieces meet, also
// when recognition reads the file a window at a time.
describe("decoding long audio in pieces in the application's web view", () => {
  const work = mkdtempSync(join(tmpdir(), "pelundra-audio-"));
  let app: AppHandle;
  let page = "";
  beforeAll(async () => {
    page = await bundleModule("tests/e2e/audio-page.ts", "PelAudio", "es");
    app = await startApp();
  }, 120_000);
  afterAll(async () => {
    await app?.dispose();
    rmSync(work, { recursive: true, force: true });
  });

  /**
   * 70 s of the espeak sentence over and over (it starts every 5.07 s) over a quiet steady tone,
   * so that a join that slips or clicks shows anywhere, written by ffmpeg.
   */
  const recording = (name: string, args: readonly string[]) => {
    const out = join(work, name);
    execFileSync("ffmpeg", [
      ...["-v", "error", "-y", "-stream_loop", "-1"],
      ...["-i", resolve("tests/support/fixtures/speech/spoken.wav")],
      ...["-f", "lavfi", "-i", "sine=frequency=330:sample_rate=22050,volume=0.05"],
      ...["-filter_complex", "[0:a][1:a]amix=inputs=2:duration=first:normalize=0"],
      ...["-t", "70", ...args, out],
    ]);
    return readFileSync(out).toString("base64");
  };

  // The name, ffmpeg's output options, the rate decoded at (16 kHz: the speech samples, mixed
  // down; 48 kHz: the dub's source, every channel), and whether the container is split.
  const opus16 = ["-ar", "16000", "-ac", "1", "-c:a", "libopus", "-b:a", "16k"];
  const opus48 = ["-ar", "48000", "-ac", "2", "-c:a", "libopus"];
  const wav = (rate: number, channels: number) => [
    "-ar",
    String(rate),
    "-ac",
    String(channels),
    "-c:a",
    "pcm_s16le",
  ];
  it.each([
    ["Opus 16 kHz mono", "a.ogg", opus16, 16_000, true],
    ["Opus 48 kHz stereo", "b.ogg", opus48, 16_000, true],
    ["WAV 22050 Hz mono", "c.wav", wav(22050, 1), 16_000, true],
    ["WAV 44.1 kHz mono", "d.wav", wav(44100, 1), 16_000, true],
    ["WAV 8 kHz stereo", "e.wav", wav(8000, 2), 16_000, true],
    ["Opus 48 kHz stereo for a dub", "b.ogg", opus48, 48_000, true],
    ["WAV 22050 Hz mono for a dub", "c.wav", wav(22050, 1), 48_000, true],
    ["Ogg Vorbis (decoded whole)", "f.ogg", ["-c:a", "libvorbis"], 16_000, false],
    ["MP3 (decoded whole)", "g.mp3", ["-c:a", "libmp3lame"], 16_000, false],
  ] as const)("%s", async (_, name, args, rate, split) => {
    const data = recording(name, args);
    const type = name.endsWith(".wav")
      ? "audio/wav"
      : name.endsWith(".mp3")
        ? "audio/mpeg"
        : "audio/ogg";
    const r = await modulePage(app, page, "PelAudio")<Comparison>(
      "return m.compareDecodes(...args);",
      data,
      type,
      rate,
      60,
    );
    expect(r.err ?? null).toBeNull();
    const c = r.ok!;
    // 70 s is two pieces (the last 10 s join the second).
    expect(c.pieces).toBe(split ? 2 : 0);
    expect(c.fellBack).toBe(false);
    expect([c.length, c.channels]).toEqual([c.wholeLength, c.wholeChannels]);
    expect(c.maxDiff).toBeLessThan(1e-4);
    // What a transcription reads a window at a time is what the file decodes to in one go.
    if (rate === 16_000) expect(c.windowed).toEqual({ maxDiff: 0, length: c.length });
    // The sentence that starts at 60.8 s begins at the same sample.
    expect(c.onset).toBeGreaterThan(60 * rate);
    expect(c.onset).toBe(c.wholeOnset);
  });
});
