// Reading back what the media tabs show and save: a cue's clock as the tab writes it, and the
// cues of a saved subtitle file as ffprobe reads them.
import { execFileSync } from "node:child_process";

/** "1:05.3" as milliseconds. */
export function clockMs(clock: string): number {
  const [minutes, seconds] = clock.split(":");
  return (Number(minutes) * 60 + Number(seconds)) * 1000;
}

/** Start and end of each cue as ffprobe reads the file. */
export function ffprobeCues(path: string): { startMs: number; endMs: number }[] {
  const out = execFileSync(
    "ffprobe",
    ["-v", "error", "-of", "json", "-show_packets", "-show_entries", "packet=pts,duration", path],
    { encoding: "utf8" },
  );
  return (JSON.parse(out) as { packets: { pts: number; duration: number }[] }).packets.map((p) => ({
    startMs: p.pts,
    endMs: p.pts + p.duration,
  }));
}

/**
 * A 16-bit WAV of `lengthMs` at `rate`: silence, then a sentence spoken by espeak-ng from
 * `speechStartsMs` on, cut off after `speechMs` or by the clip's end. Without a start, silence.
 */
export function speechClip(
  path: string,
  lengthMs: number,
  options: { speechStartsMs?: number; speechMs?: number; rate?: number; channels?: number } = {},
): string {
  const { speechStartsMs, speechMs, rate = 16_000, channels = 1 } = options;
  const out = ["-ar", String(rate), "-ac", String(channels), "-c:a", "pcm_s16le"];
  const length = ["-t", (lengthMs / 1000).toFixed(3)];
  if (speechStartsMs === undefined) {
    execFileSync("ffmpeg", [
      ...["-v", "error", "-y", "-f", "lavfi", "-i", `anullsrc=r=${rate}:cl=mono`],
      ...length,
      ...out,
      path,
    ]);
    return path;
  }
  const speech = `${path}.speech.wav`;
  execFileSync("espeak-ng", [
    ...["-v", "en", "-w", speech],
    "Good evening, and welcome to the harbour. The boats leave at nine.",
  ]);
  execFileSync("ffmpeg", [
    ...["-v", "error", "-y", "-i", speech],
    ...[
      "-af",
      `${speechMs === undefined ? "" : `atrim=0:${speechMs / 1000},`}adelay=${speechStartsMs}:all=1,apad`,
    ],
    ...length,
    ...out,
    path,
  ]);
  return path;
}

/** The cues of an SRT or WebVTT text: start and end in ms, and the text lines. */
export function readCues(text: string): { startMs: number; endMs: number; lines: string[] }[] {
  const ms = (t: string) => {
    const [h, m, s] = t.trim().replace(",", ".").split(":");
    return Math.round(((Number(h) * 60 + Number(m)) * 60 + Number(s)) * 1000);
  };
  return text
    .replace(/^WEBVTT\n\n/, "")
    .trimEnd()
    .split("\n\n")
    .map((block) => {
      const [, times, ...lines] = block.split("\n");
      const [start, end] = times!.split(" --> ");
      return { startMs: ms(start!), endMs: ms(end!), lines };
    });
}
