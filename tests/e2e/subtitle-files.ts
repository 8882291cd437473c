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
