// The tiny speech model put into an application's page store, as a finished download leaves it:
// the page may only reach the model hub's real address, which tests do not have, so an install
// then loads the model from the store.
import { tinyWhisperFiles } from "../support/speech-hub/tiny-whisper";
import type { AppHandle } from "./harness";
import { bundleModule } from "./page-module";

const MODEL_FILES = Object.fromEntries(
  [...tinyWhisperFiles()]
    .filter(([path]) => !path.includes("_quantized"))
    .map(([path, data]) => [path, Buffer.from(data).toString("base64")]),
);

/** Stores the model's files in the main page's store; resolves with the store's kind. */
export async function storeTinyModel(app: AppHandle): Promise<string> {
  const speech = await bundleModule("tests/e2e/speech-page.ts", "PelSpeech", "es");
  const stored = await app.executeAsync<{ kind?: string; err?: string }>(
    `const done = arguments[arguments.length - 1];
     import(URL.createObjectURL(new Blob([arguments[0]], { type: "text/javascript" })))
       .then((m) => m.storeModelFiles(arguments[1]))
       .then((kind) => done({ kind }), (e) => done({ err: String(e) }));`,
    speech,
    MODEL_FILES,
  );
  if (stored.err) throw new Error(`the model was not stored: ${stored.err}`);
  return stored.kind ?? "";
}
