// What the Dub tab says about a run: the download notice, the note beside a dubbed line, the
// line count and the names of the saved files.

import { floresToBcp47 } from "../../pipeline/index";
import type { DubGroupResult } from "../../speech/dub-run";

/** The note beside a dubbed line: its warning, else how it was fitted when that changed it. */
export function fitNote(result: Pick<DubGroupResult, "fit" | "warning">): string {
  if (result.warning) return result.warning;
  const { fit } = result;
  if (fit.kind === "compress") return `sped up ${Math.round((1 / fit.ratio - 1) * 100)}% to fit`;
  if (fit.kind === "pad") return `${fit.padMs} ms of silence added`;
  return "";
}

/**
 * The name a dub of `mediaName` is saved under: its stem (without a final extension of letters
 * and digits; "dub" when nothing is left), the target's BCP-47 tag and the extension
 * ("talk.es.wav"). Throws for a target that is not a known language.
 */
export function dubFileName(mediaName: string, targetFlores: string, ext: string): string {
  const stem = mediaName.replace(/\.[A-Za-z0-9]+$/, "") || "dub";
  return `${stem}.${floresToBcp47(targetFlores)}.${ext}`;
}

/** What still has to be downloaded before a dub runs, in megabytes; absent parts need nothing. */
export interface DubDownloads {
  speechModelMB?: number;
  voiceMB?: number;
}

/** The notice above a dub: the one-time downloads it needs, or nothing when it needs none. */
export function downloadNotice({ speechModelMB, voiceMB }: DubDownloads): string {
  const parts = [
    ...(speechModelMB === undefined ? [] : [`the speech model (~${speechModelMB} MB)`]),
    ...(voiceMB === undefined ? [] : [`the ${voiceMB} MB voice`]),
  ];
  if (parts.length === 0) return "";
  return `One-time download: ${parts.join(" and ")}. After that this runs entirely offline.`;
}

const plural = (n: number, word: string) => `${n} ${word}${n === 1 ? "" : "s"}`;

/** "3 lines to dub". */
export const linesToDub = (n: number): string => `${plural(n, "line")} to dub`;

/** The export row's count: lines and the mix's length in whole seconds ("2 lines · 14s"). */
export const dubCount = (lines: number, durationMs: number): string =>
  `${plural(lines, "line")} · ${Math.round(durationMs / 1000)}s`;
