// Stand-in translators for the document format tests: they answer at once and record what they
// were sent.

import type { StringTranslator } from "../../../web/formats/index";

export interface RecordingTranslator extends StringTranslator {
  /** Every string sent, in order. */
  sent: string[];
}

/** A translator that answers each string through `map` and records what it got. */
export function recordingTranslator(map: (text: string) => string): RecordingTranslator {
  const sent: string[] = [];
  return {
    sent,
    translate: async (strings) => {
      sent.push(...strings);
      return strings.map(map);
    },
  };
}

/** Marks every string so changed text is easy to see. */
export const marking = (): RecordingTranslator => recordingTranslator((s) => `«${s}»`);

/** Marks every string inside its leading and trailing white space, as a translator keeps it. */
export const innerMarking = (): RecordingTranslator =>
  recordingTranslator((s) => s.replace(/^(\s*)([\s\S]*?)(\s*)$/, "$1«$2»$3"));

/** Answers from a table, falling back to the marker. */
export const byTable = (table: Record<string, string>): RecordingTranslator =>
  recordingTranslator((s) => table[s] ?? `«${s}»`);

/** Answers every string with itself. */
export const identity = (): RecordingTranslator => recordingTranslator((s) => s);
