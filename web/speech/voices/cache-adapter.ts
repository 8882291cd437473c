// The cache object a voice's engine loads through: it answers the voice's files from storage and
// streams what is downloaded into the voice's file folder, checked against its length, recording
// each file in the voice's manifest. Addresses of anything else go to the cache that was there.
//
// Voices of one pack share one file folder. A file that another voice of the pack records is
// served to this voice too (and recorded for it), and is never deleted when a download fails.

import { throwIfAborted } from "../abort";
import {
  addressOf,
  isWebPage,
  serialWrites,
  storesInFlight,
  webPageMessage,
  type LibraryCache,
} from "../cache-adapter";
import { belongsToModel, type ModelManifest } from "../manifest";
import { fileDirOf, type NeuralVoice } from "./catalog";
import { voiceFileName, writeVoiceManifest } from "./state";
import type { VoiceStorage } from "./storage";

export type { LibraryCache };

export interface VoiceCacheAdapter extends LibraryCache {
  /** Where addresses of other models go; set by the engine loader to the library's cache. */
  fallback: LibraryCache | null;
  /**
   * Failures of this load's stores. The speech library only logs a failed `put` and goes on with
   * the bytes it holds, so the service reads these before calling the voice installed.
   */
  readonly failures: readonly Error[];
  /** Resolves once every store started so far has ended. */
  settled(): Promise<void>;
  /** Writes the manifest after any write already queued, so that no older copy lands last. */
  saveManifest(): Promise<void>;
}

export interface VoiceCacheOptions {
  voice: NeuralVoice;
  storage: VoiceStorage;
  manifest: ModelManifest;
  signal?: AbortSignal | undefined;
  /** Files the pack's other voices record (name → size). */
  shared?: ReadonlyMap<string, number>;
  /** Download progress in percent, capped at 95; not called for a complete install. */
  onProgress?: ((percent: number) => void) | undefined;
}

export function voiceCacheAdapter(options: VoiceCacheOptions): VoiceCacheAdapter {
  const { voice, storage, manifest, signal, onProgress } = options;
  const shared = options.shared ?? new Map<string, number>();
  const dir = fileDirOf(voice);
  const reportProgress = manifest.complete ? undefined : onProgress;
  const budget = voice.sizeMB * 1_000_000;
  const failures: Error[] = [];
  const inFlight = storesInFlight();
  const inOrder = serialWrites();
  let finishedBytes = 0;

  const saveManifest = () => inOrder(() => writeVoiceManifest(storage, voice, manifest));
  const fail = (error: unknown): never => {
    failures.push(error instanceof Error ? error : new Error(String(error)));
    throw error;
  };
  // A sibling's file stays whatever happens to this download.
  const discard = (name: string) =>
    shared.has(name) ? Promise.resolve() : storage.deleteFile(dir, name);

  const stored = async (name: string, size: number | undefined): Promise<Response | undefined> => {
    if (size === undefined || (await storage.fileSize(dir, name)) !== size) return undefined;
    const blob = await storage.readFile(dir, name);
    return blob ? new Response(blob, { status: 200 }) : undefined;
  };

  const store = async (url: string, response: Response): Promise<void> => {
    const name = voiceFileName(url, voice.modelId);
    try {
      throwIfAborted(signal);
      if (isWebPage(response)) throw new Error(webPageMessage("voice", name));
    } catch (error) {
      fail(error);
    }
    if (!response.body) return;
    let written = 0;
    try {
      written = await storage.writeStream(dir, name, response.body, {
        signal,
        onBytes: (total) => {
          const percent = Math.floor((100 * (finishedBytes + total)) / budget);
          reportProgress?.(Math.min(95, percent));
        },
      });
    } catch (error) {
      await discard(name);
      fail(error);
    }
    finishedBytes += written;
    const announced = Number(response.headers.get("content-length") ?? "") || 0;
    const size = await storage.fileSize(dir, name);
    if ((announced > 0 && size !== announced) || size !== written) {
      await discard(name);
      fail(
        new Error(
          `voice file ${name}: size mismatch — got ${size}, expected ${announced > 0 ? announced : written}`,
        ),
      );
    }
    manifest.files[name] = size;
    await saveManifest();
  };

  const adapter: VoiceCacheAdapter = {
    fallback: null,
    failures,
    saveManifest,
    settled: inFlight.settled,
    async match(request) {
      const url = addressOf(request);
      if (!belongsToModel(url, voice.modelId)) return adapter.fallback?.match(request);
      const name = voiceFileName(url, voice.modelId);
      // The library treats a throw here as fatal in one of its lookups, and a miss must be
      // `undefined` (not null) for it to store the download.
      try {
        const own = await stored(name, manifest.files[name]);
        if (own) return own;
        const sibling = await stored(name, shared.get(name));
        if (sibling) {
          manifest.files[name] = shared.get(name)!;
          await saveManifest();
        }
        return sibling;
      } catch {
        return undefined;
      }
    },
    async put(request, response) {
      const url = addressOf(request);
      if (!belongsToModel(url, voice.modelId)) {
        await adapter.fallback?.put(request, response);
        return;
      }
      await inFlight.track(store(url, response));
    },
  };
  return adapter;
}
