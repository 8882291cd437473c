// The Documents tab's resumable job: which file and target it is for, and the parts finished so
// far, kept as a small job file by the desktop side between sessions.

/** A job: its key and its finished parts (source string to translation, in the order done). */
export interface JobRecord {
  /** "<file name>|<size in bytes>|<target FLORES code>". */
  key: string;
  parts: Map<string, string>;
}

/** The key of the job of a file and a target: renaming the file or changing it starts afresh. */
export function jobKey(fileName: string, size: number, target: string): string {
  return `${fileName}|${size}|${target}`;
}

/** The job file text: the finished parts as a JSON array of [source, translation] pairs. */
export function jobText(parts: ReadonlyMap<string, string>): string {
  return JSON.stringify([...parts.entries()]);
}

const isPair = (entry: unknown): entry is [string, string] =>
  Array.isArray(entry) &&
  entry.length === 2 &&
  typeof entry[0] === "string" &&
  typeof entry[1] === "string";

/**
 * The finished parts of a job file's text, or null when there is nothing to resume: no file,
 * text that is not JSON, a value that is not an array, or no usable pair in it. Entries that
 * are not a pair of strings are skipped.
 */
export function parseJobText(text: string | null | undefined): Map<string, string> | null {
  if (typeof text !== "string") return null;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (!Array.isArray(value)) return null;
  const parts = new Map(value.filter(isPair));
  return parts.size > 0 ? parts : null;
}
