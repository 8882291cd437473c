// What the media worker does with the page's messages: it reads the model from the store the page
// names (downloading it there when a load asks for it), asks the page for each window's samples
// when it comes to it, and answers each request with its progress, then its result or failure.
// Kept apart from the worker's entry so that tests can serve a fresh one in place of a thread.

import { getSpeechPipeline, pageRuntime, setSpeechRuntime, type SpeechRuntime } from "./loader";
import type { MediaRunReply, MediaRunRequest, MediaWorkerMessage } from "./media-worker-protocol";
import type { StoragePlatform } from "./store";
import { transcribeWindows } from "./transcribe";
import { shareWasm, type SharedWasm, type WasmScope } from "./wasm-share";

/** The parts of a worker's global scope that the host uses. */
export interface MediaWorkerScope extends WasmScope {
  onmessage: ((event: MessageEvent<MediaWorkerMessage>) => void) | null;
  postMessage(reply: MediaRunReply): void;
  navigator: { storage?: StoragePlatform["storage"] };
  caches?: CacheStorage;
  location: { origin: string };
}

/** Answers the page's requests in `scope`, on the runtime `base` gives with the page's store. */
export function serveMediaRequests(
  scope: MediaWorkerScope,
  base: () => SpeechRuntime = pageRuntime,
): void {
  let hub = "";
  let storeChoice: MediaRunRequest["storeKind"] | undefined;
  // The runtime the page passed on from an earlier worker, and one compiled here to pass on.
  let given: SharedWasm | undefined;
  let compiled: SharedWasm | undefined;
  shareWasm(
    scope,
    (url) => (given?.url === url ? given.module : undefined),
    (shared) => (compiled = shared),
  );

  /** The store the page chose: the worker may lack what the page checks to choose one. */
  const platformFor = (kind: MediaRunRequest["storeKind"]): StoragePlatform => {
    if (kind === "opfs") return { storage: scope.navigator.storage, writableFiles: true };
    if (kind === "cache") return { caches: scope.caches, origin: scope.location.origin };
    return {};
  };

  // The read each run is waiting for (the page answers one at a time, in order).
  const waiting = new Map<number, { start: number; resolve: (samples: Float32Array) => void }>();

  /** Samples [start, end) of run `id`, asked of the page. */
  const readFromPage = (id: number, start: number, end: number): Promise<Float32Array> =>
    new Promise((resolve) => {
      waiting.set(id, { start, resolve });
      scope.postMessage({ type: "read", id, start, end });
    });

  scope.onmessage = (event) => {
    const request = event.data;
    if (request.type === "samples") {
      const read = waiting.get(request.id);
      if (read?.start !== request.start) return;
      waiting.delete(request.id);
      read.resolve(request.samples);
      return;
    }
    hub = request.modelHub;
    given ??= request.runtime;
    if (storeChoice !== request.storeKind) {
      storeChoice = request.storeKind;
      setSpeechRuntime({
        ...base(),
        platform: platformFor(request.storeKind),
        modelHub: () => hub,
      });
    }
    const { id } = request;
    const failed = (error: unknown, loading: boolean) =>
      scope.postMessage({
        type: "failed",
        id,
        name: (error as { name?: string } | null)?.name ?? "Error",
        message: (error as { message?: string } | null)?.message ?? String(error),
        ...(loading ? { loadFailed: true } : {}),
      });
    const ready = async (onProgress?: (label: string, fraction: number) => void) => {
      const started = performance.now();
      await getSpeechPipeline(request.model, onProgress);
      const loadMs = Math.round(performance.now() - started);
      scope.postMessage({ type: "ready", id, loadMs, ...(compiled ? { runtime: compiled } : {}) });
      compiled = undefined;
    };
    if (request.type === "load") {
      ready((label, fraction) => scope.postMessage({ type: "loading", id, label, fraction })).catch(
        (error: unknown) => failed(error, true),
      );
      return;
    }
    const source = {
      length: request.length,
      read: (start: number, end: number) => readFromPage(id, start, end),
    };
    let loaded = false;
    ready()
      .then(() => {
        loaded = true;
        return transcribeWindows(source, {
          ...(request.language ? { language: request.language } : {}),
          ...(request.model ? { model: request.model } : {}),
          ...(request.resume ? { resume: request.resume } : {}),
          ...(request.handOverAt !== undefined ? { handOverAt: request.handOverAt } : {}),
          onProgress: (p) =>
            scope.postMessage({
              type: "progress",
              id,
              pct: p.pct,
              partialSegments: p.partialSegments ?? [],
            }),
        });
      })
      .finally(() => waiting.delete(id))
      .then((state) =>
        scope.postMessage(
          state.position < request.length
            ? { type: "handover", id, state }
            : { type: "done", id, segments: state.segments, language: state.detected },
        ),
      )
      .catch((error: unknown) => failed(error, !loaded));
  };
}
