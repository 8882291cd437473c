// The worker that transcribes media: the speech library and the model run here, off the page's
// thread. It reads the model from the store the page names and answers each run with its
// progress per window, then its segments or its failure.

import { pageRuntime, setSpeechRuntime } from "./loader";
import type { MediaRunReply, MediaRunRequest } from "./media-worker-protocol";
import type { StoragePlatform } from "./store";
import { transcribeSamples } from "./transcribe";

const scope = globalThis as unknown as {
  onmessage: ((event: MessageEvent<MediaRunRequest>) => void) | null;
  postMessage(reply: MediaRunReply): void;
  navigator: { storage?: StoragePlatform["storage"] };
  caches?: CacheStorage;
  location: { origin: string };
};

let hub = "";
let storeChoice: MediaRunRequest["storeKind"] | undefined;

/** The store the page chose: the worker may lack what the page checks to choose one. */
function platformFor(kind: MediaRunRequest["storeKind"]): StoragePlatform {
  if (kind === "opfs") return { storage: scope.navigator.storage, writableFiles: true };
  if (kind === "cache") return { caches: scope.caches, origin: scope.location.origin };
  return {};
}

scope.onmessage = (event) => {
  const request = event.data;
  if (request.type !== "run") return;
  hub = request.modelHub;
  if (storeChoice !== request.storeKind) {
    storeChoice = request.storeKind;
    setSpeechRuntime({
      ...pageRuntime(),
      platform: platformFor(request.storeKind),
      modelHub: () => hub,
    });
  }
  const { id } = request;
  transcribeSamples(request.samples, {
    ...(request.language ? { language: request.language } : {}),
    ...(request.model ? { model: request.model } : {}),
    onProgress: (p) =>
      scope.postMessage({
        type: "progress",
        id,
        pct: p.pct,
        partialSegments: p.partialSegments ?? [],
      }),
  }).then(
    ({ segments, language }) => scope.postMessage({ type: "done", id, segments, language }),
    (error: unknown) =>
      scope.postMessage({
        type: "failed",
        id,
        name: (error as { name?: string } | null)?.name ?? "Error",
        message: (error as { message?: string } | null)?.message ?? String(error),
      }),
  );
};
