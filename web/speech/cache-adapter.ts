// The cache object the speech library uses while a model loads: it answers the model's files
// from the model store and stores what the library downloads, checked against its length, then
// lists it in the manifest. Addresses of anything else go to the cache that was there before.

import { belongsToModel, modelFileName, writeManifest, type ModelManifest } from "./manifest";
import type { SpeechModelStore } from "./store";

/** The part of the Cache interface the speech library calls. A miss must be `undefined`. */
export interface LibraryCache {
  match(request: string | Request): Promise<Response | undefined>;
  put(request: string | Request, response: Response): Promise<void>;
}

export interface SpeechCacheAdapter extends LibraryCache {
  /**
   * Store failures of this load. The library only logs a failed `put` and goes on with the bytes
   * it holds, so the loader reads these to keep the install from being marked complete.
   */
  readonly failures: readonly Error[];
  /** Resolves once every store started so far has ended, stored or not. */
  settled(): Promise<void>;
  /** Writes the manifest after any write already queued, so that no older copy lands last. */
  saveManifest(): Promise<void>;
}

export interface SpeechCacheOptions {
  modelId: string;
  store: SpeechModelStore | null;
  manifest: ModelManifest;
  /** Running byte total over every file stored during this load. */
  onBytes?: (total: number) => void;
  fallback?: LibraryCache | null;
}

/** The address a cache lookup or store is for. */
export const addressOf = (request: string | Request): string =>
  typeof request === "string" ? request : request.url;

/** Whether a download was answered with a web page (a sign-in or error page) in place of a file. */
export const isWebPage = (response: Response): boolean =>
  /^\s*text\/html/i.test(response.headers.get("content-type") ?? "");

/**
 * What a download answered with a web page fails with; `what` names the download. The hub's
 * answeredWithWebPage knows the error by these words.
 */
export const webPageMessage = (what: string, name: string): string =>
  `${what} download for ${name} returned an HTML page — the model host is misrouted`;

/**
 * The stores a cache has started and not yet ended. `track` runs one and keeps it until it ends;
 * `settled` waits for every store, including those started while it waits.
 */
export function storesInFlight(): {
  track(work: Promise<void>): Promise<void>;
  settled(): Promise<void>;
} {
  const pending = new Set<Promise<void>>();
  return {
    async track(work) {
      pending.add(work);
      try {
        await work;
      } finally {
        pending.delete(work);
      }
    },
    async settled() {
      while (pending.size > 0) await Promise.allSettled([...pending]);
    },
  };
}

/** Runs manifest writes one after another, so that no older copy lands last; a failure stops none. */
export function serialWrites(): (write: () => Promise<void>) => Promise<void> {
  let last: Promise<void> = Promise.resolve();
  return (write) => {
    const next = last.then(write);
    last = next.catch(() => undefined);
    return next;
  };
}

export function speechCacheAdapter(options: SpeechCacheOptions): SpeechCacheAdapter {
  const { modelId, store, manifest, onBytes, fallback } = options;
  const failures: Error[] = [];
  let total = 0;
  // Files may arrive together; manifest writes go one after another so none is lost.
  const inOrder = serialWrites();
  const inFlight = storesInFlight();
  const saveManifest = () => {
    if (!store) return Promise.resolve();
    return inOrder(() => writeManifest(store, manifest));
  };

  const fail = (message: string): never => {
    const error = new Error(message);
    failures.push(error);
    throw error;
  };

  const store1 = async (request: string | Request, response: Response): Promise<void> => {
    const url = addressOf(request);
    const name = modelFileName(url, modelId);
    if (isWebPage(response)) fail(webPageMessage("speech model", name));
    if (!store || !response.body) return;
    let written = 0;
    try {
      await store.writeBody(name, response.body, (bytes) => {
        written += bytes;
        total += bytes;
        onBytes?.(total);
      });
    } catch (error) {
      await store.remove(name);
      failures.push(error instanceof Error ? error : new Error(String(error)));
      throw error;
    }
    const expected = Number(response.headers.get("content-length") ?? 0) || 0;
    const stored = await store.fileSize(name);
    if ((expected > 0 && stored !== expected) || stored !== written) {
      await store.remove(name);
      fail(
        `speech model file ${name}: size mismatch — got ${stored}, expected ${expected > 0 ? expected : written}`,
      );
    }
    manifest.files[name] = stored;
    await saveManifest();
  };

  return {
    failures,
    saveManifest,
    settled: inFlight.settled,
    async match(request) {
      const url = addressOf(request);
      if (!belongsToModel(url, modelId)) return fallback ? fallback.match(request) : undefined;
      const name = modelFileName(url, modelId);
      const listed = manifest.files[name];
      if (!store || listed === undefined) return undefined;
      try {
        if ((await store.fileSize(name)) !== listed) return undefined;
        const blob = await store.readFile(name);
        return blob ? new Response(blob, { status: 200 }) : undefined;
      } catch {
        // The library treats a throw here as fatal in one of its two lookups: never throw.
        return undefined;
      }
    },
    async put(request, response) {
      if (!belongsToModel(addressOf(request), modelId)) {
        if (fallback) await fallback.put(request, response);
        return;
      }
      await inFlight.track(store1(request, response));
    },
  };
}
