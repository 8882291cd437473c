// Test helpers: voice storage in memory, hub answers, and an engine loader that fetches its
// files through the voice's cache object as the real ones do.

import { memoryDirectory } from "./speech-kit";
import type { EngineLoader } from "../../../web/speech/voices/engine";
import { opfsVoiceStorage } from "../../../web/speech/voices/storage";

export function memoryVoiceStorage() {
  const dir = memoryDirectory();
  return { storage: opfsVoiceStorage({ storage: dir, writableFiles: true }), files: dir.files };
}

export const hubUrl = (modelId: string, file: string) =>
  `https://hub.test/${modelId}/resolve/main/${file}`;

export interface Answer {
  size: number;
  /** Announced length, when it differs from the body. */
  announce?: number;
  contentType?: string;
  /** Called before each chunk is handed out, with its index (to cut a download). */
  onChunk?: (index: number) => void;
}

/** A hub answer in chunks of 1000 bytes. */
export function answer({ size, announce, contentType, onChunk }: Answer): Response {
  let sent = 0;
  let index = 0;
  const body = new ReadableStream<Uint8Array>({
    pull(controller) {
      if (sent >= size) return controller.close();
      onChunk?.(index++);
      const n = Math.min(1000, size - sent);
      sent += n;
      controller.enqueue(new Uint8Array(n).fill(7));
    },
  });
  return new Response(body, {
    headers: {
      "content-type": contentType ?? "application/octet-stream",
      "content-length": String(announce ?? size),
    },
  });
}

export interface FakeLoader {
  loader: EngineLoader;
  /** "<voice id> <file>" for every file fetched from the hub, in order. */
  fetched: string[];
  /** Loads started and ended, in order ("start <id>", "end <id>"). */
  events: string[];
}

/**
 * A loader that asks the cache for each file and on a miss "downloads" it, like the speech
 * library (store failures swallowed) or like our own engine (store failures fatal).
 */
export function fakeLoader(
  files: Record<string, Answer>,
  { swallowStoreFailures = false, fail }: { swallowStoreFailures?: boolean; fail?: Error } = {},
): FakeLoader {
  const fetched: string[] = [];
  const events: string[] = [];
  const loader: EngineLoader = async ({ voice, cache }) => {
    events.push(`start ${voice.id}`);
    try {
      for (const [file, spec] of Object.entries(files)) {
        const url = hubUrl(voice.modelId, file);
        if (await cache.match(url)) continue;
        fetched.push(`${voice.id} ${file}`);
        const stored = cache.put(url, answer(spec));
        if (swallowStoreFailures) await stored.catch(() => undefined);
        else await stored;
      }
      if (fail) throw fail;
      return {
        backend: "wasm",
        synthesize: async (text) => ({ audio: new Float32Array(text.length), sampleRate: 8000 }),
      };
    } finally {
      events.push(`end ${voice.id}`);
    }
  };
  return { loader, fetched, events };
}
