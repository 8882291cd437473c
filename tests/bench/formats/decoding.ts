// The cost of reading text files in their encoding, for the plain UTF-8 files most of them are:
// the same UTF-8 TXT and SRT file translated through the entry the application uses, which reads
// it with the encoding reader (a mark, then a strict UTF-8 decode, a detector only for the rest),
// against the way it was read before, one lenient UTF-8 decode and one encode. Both halves
// translate alike; the ratio of their times is the reader's cost (1.0x is none).
import { translateSubtitles } from "../../../web/formats/subtitles";
import { translateTextFile } from "../../../web/formats/text";
import { FILES, LARGE, SCALE, translate } from "./files";

export const DECODING_KINDS = ["txt", "srt"] as const;
// For the same file, at most a tenth more time.
export const DECODING_TARGET = 1.1;

const translator = {
  translate: async (strings: string[]) => strings.map((s) => s.toUpperCase()),
  onProgress: () => {},
};
const utf8 = new TextDecoder("utf-8", { ignoreBOM: true });

/** The large file of a kind, read as before: decoded as UTF-8 whatever it holds. */
function before(kind: (typeof DECODING_KINDS)[number], input: Uint8Array) {
  return async () => {
    const text = utf8.decode(input);
    const out =
      kind === "srt"
        ? (await translateSubtitles(text, translator)).text
        : await translateTextFile(text, kind, translator);
    return new TextEncoder().encode(out);
  };
}

/** The two ways of reading each kind's large file: "before" and "after". */
export function decodingRuns(kind: (typeof DECODING_KINDS)[number]) {
  const input = FILES[kind](LARGE * (SCALE[kind] ?? 1));
  return { before: before(kind, input), after: translate(kind, input) };
}
