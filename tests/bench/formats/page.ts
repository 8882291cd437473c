// Runs inside the application's main page: the generated files of files.ts, each translated
// through the entry the application uses, in the web view's own engine. measure.ts drives it one
// sample per call and reads the web process's CPU time around each call.
import type { DocExtension } from "../../../web/formats/index";
import { BROKEN, brokenProperties } from "./broken";
import { FILES, LARGE, SCALE, SMALL, reference, referenceText, translate } from "./files";
import { DECODING_KINDS, decodingRuns } from "./decoding";

const runs = new Map<string, () => Promise<unknown>>();

/**
 * Makes the files of both sizes for the reference and each kind, named "<kind>:small" and
 * "<kind>:large", "txt-utf-8" and "srt-utf-8" whose "small" is a UTF-8 file read as before
 * and "large" the same file read now, the broken ones of broken.ts ("broken <kind>:small",
 * "broken xml:small" for the shared scanners alone), and "none", which does nothing (the fixed
 * cost of one call). Answers the scale of each kind.
 */
export function prepare(kinds: readonly DocExtension[]): Record<string, number> {
  runs.set("none", async () => undefined);
  runs.set("reference:small", reference(referenceText(SMALL)));
  runs.set("reference:large", reference(referenceText(LARGE)));
  const scales: Record<string, number> = {};
  for (const kind of kinds) {
    const scale = SCALE[kind] ?? 1;
    scales[kind] = scale;
    runs.set(`${kind}:small`, translate(kind, FILES[kind](SMALL * scale)));
    runs.set(`${kind}:large`, translate(kind, FILES[kind](LARGE * scale)));
    const broken = BROKEN[kind];
    if (broken) {
      runs.set(`broken ${kind}:small`, translate(kind, broken(SMALL)));
      runs.set(`broken ${kind}:large`, translate(kind, broken(LARGE)));
    }
  }
  for (const kind of DECODING_KINDS) {
    const { before, after } = decodingRuns(kind);
    runs.set(`${kind}-utf-8:small`, before);
    runs.set(`${kind}-utf-8:large`, after);
  }
  runs.set("broken xml:small", brokenProperties(SMALL));
  runs.set("broken xml:large", brokenProperties(LARGE));
  return scales;
}

/** Runs one prepared sample; answers its time on the page's clock, in ms. */
export async function run(name: string): Promise<number> {
  const work = runs.get(name);
  if (!work) throw new Error(`no such sample: ${name}`);
  const start = performance.now();
  await work();
  return performance.now() - start;
}
