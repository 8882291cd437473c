// The worker that transcribes media: the speech library and the model run here, off the page's
// thread. It reads the model from the store the page names, asks the page for each window's
// samples when it comes to it, and answers each run with its progress per window, then its
// segments or its failure.

import { pageRuntime, setSpeechRuntime } from "./loader";
import type { MediaRunReply, MediaRunRequest, MediaWorkerMessage } from "./media-worker-protocol";
import type { StoragePlatform } from "./store";
import { transcribeSamples } from "./transcribe";

const scope = globalThis as unknown as {
  onmessage: ((event: MessageEvent<MediaWorkerMessage>) => void) | null;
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

// The read each run is waiting for (the page answers one at a time, in order).
const waiting = new Map<number, { start: number; resolve: (samples: Float32Array) => void }>();

/** Samples [start, end) of run `id`, asked of the page. */
function readFromPage(id: number, start: number, end: number): Promise<Float32Array> {
  return new Promise((resolve) => {
    waiting.set(id, { start, resolve });
    scope.postMessage({ type: "read", id, start, end });
  });
}

scope.onmessage = (event) => {
  const request = event.data;
  if (request.type === "samples") {
    const read = waiting.get(request.id);
    if (read?.start !== request.start) return;
    waiting.delete(request.id);
    read.resolve(request.samples);
    return;
  }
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
  const source = {
    length: request.length,
    read: (start: number, end: number) => readFromPage(id, start, end),
  };
  transcribeSamples(source, {
    ...(request.language ? { language: request.language } : {}),
    ...(request.model ? { model: request.model } : {}),
    onProgress: (p) =>
      scope.postMessage({
        type: "progress",
        id,
        pct: p.pct,
        partialSegments: p.partialSegments ?? [],
      }),
  })
    .finally(() => waiting.delete(id))
    .then(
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
