// What the speech end-to-end test runs inside the application's page: the speech library itself,
// plus a way to put a model's files into its store without a download (the page may only reach
// the model hub's real address, which tests do not have).

import { modelFileName, newManifest, writeManifest } from "../../web/speech/manifest";
import { SPEECH_MODELS } from "../../web/speech/models";
import { openSpeechStore, storeKind } from "../../web/speech/store";
import { getSpeechPipeline } from "../../web/speech/loader";

export {
  speechModelState,
  micSupported,
  mediaSpeechSupported,
  startRecording,
  transcribeMedia,
} from "../../web/speech";
export { getSpeechPipeline, storeKind };

const bytesOf = (base64: string) => Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));

/** Stores files (hub path → base64) as a download would, with a manifest not yet complete. */
export async function storeModelFiles(files: Record<string, string>): Promise<string> {
  const model = SPEECH_MODELS.tiny;
  const store = openSpeechStore("tiny");
  if (!store) throw new Error("no model storage in this page");
  const manifest = newManifest(model.id);
  for (const [path, base64] of Object.entries(files)) {
    const name = modelFileName(`https://hub.invalid/${model.id}/resolve/main/${path}`, model.id);
    const data = bytesOf(base64);
    await store.writeBody(name, new Blob([data]).stream(), () => undefined);
    manifest.files[name] = data.length;
  }
  await writeManifest(store, manifest);
  return store.kind;
}

export function blobOf(base64: string, type: string): Blob {
  return new Blob([bytesOf(base64)], { type });
}
