// Where a speech model's files live: the origin-private file system when the web view can write
// to it, else Cache Storage. One store per model, named by `speechStoreName`.

import { speechStoreName } from "./models";

export type SpeechStoreKind = "opfs" | "cache";

export interface SpeechModelStore {
  readonly kind: SpeechStoreKind;
  /** The file's text, or null when it is missing or unreadable. */
  readText(name: string): Promise<string | null>;
  /** Writes the whole file (nothing happens while the store has no folder yet). */
  writeText(name: string, text: string): Promise<void>;
  /** Size in bytes, 0 when missing. */
  fileSize(name: string): Promise<number>;
  readFile(name: string): Promise<Blob | null>;
  /** Streams a body into the file, reporting each chunk's size; resolves with the byte total. */
  writeBody(
    name: string,
    body: ReadableStream<Uint8Array>,
    onChunk: (bytes: number) => void,
  ): Promise<number>;
  /** Deletes the file; errors are ignored. */
  remove(name: string): Promise<void>;
  /** Deletes the whole store; errors are ignored. */
  destroy(): Promise<void>;
}

/** The storage facilities a store is built on (the page's own by default; tests pass others). */
export interface StoragePlatform {
  storage?: { getDirectory?: () => Promise<FileSystemDirectoryHandle> } | undefined;
  caches?: CacheStorage | undefined;
  /** Whether file handles can be written through a stream (`createWritable`). */
  writableFiles?: boolean;
  /** The page's origin; Cache Storage keys are made absolute against it when it is http(s). */
  origin?: string;
}

export function pagePlatform(): StoragePlatform {
  const g = globalThis as {
    navigator?: { storage?: StoragePlatform["storage"] };
    caches?: CacheStorage;
    FileSystemFileHandle?: { prototype: object };
    location?: { origin?: string };
  };
  return {
    storage: g.navigator?.storage,
    caches: g.caches,
    writableFiles: !!g.FileSystemFileHandle && "createWritable" in g.FileSystemFileHandle.prototype,
    origin: g.location?.origin,
  };
}

/** Which backend a platform offers, or null when it has neither. */
export function storeKind(platform: StoragePlatform = pagePlatform()): SpeechStoreKind | null {
  // A file system without writable streams would fail every install, so it does not count.
  if (typeof platform.storage?.getDirectory === "function" && platform.writableFiles) return "opfs";
  if (platform.caches && typeof platform.caches.open === "function") return "cache";
  return null;
}

/** The store of a model key, or null when the platform has no backend. */
export function openSpeechStore(
  key: string,
  platform: StoragePlatform = pagePlatform(),
): SpeechModelStore | null {
  const name = speechStoreName(key);
  switch (storeKind(platform)) {
    case "opfs":
      return opfsStore(name, () => platform.storage!.getDirectory!());
    case "cache":
      return cacheStore(name, platform.caches!, platform.origin);
    default:
      return null;
  }
}

const ignore = () => undefined;

function opfsStore(
  storeName: string,
  root: () => Promise<FileSystemDirectoryHandle>,
): SpeechModelStore {
  const folder = async (create: boolean): Promise<FileSystemDirectoryHandle | null> => {
    try {
      return await (await root()).getDirectoryHandle(storeName, { create });
    } catch {
      return null;
    }
  };
  const file = async (name: string): Promise<File | null> => {
    const dir = await folder(false);
    if (!dir) return null;
    try {
      return await (await dir.getFileHandle(name)).getFile();
    } catch {
      return null;
    }
  };
  return {
    kind: "opfs",
    readText: async (name) => {
      try {
        return (await (await file(name))?.text()) ?? null;
      } catch {
        return null;
      }
    },
    writeText: async (name, text) => {
      const dir = await folder(false);
      if (!dir) return;
      const writable = await (await dir.getFileHandle(name, { create: true })).createWritable();
      try {
        await writable.write(text);
        await writable.close();
      } catch (error) {
        await writable.abort().catch(ignore);
        throw error;
      }
    },
    fileSize: async (name) => (await file(name))?.size ?? 0,
    readFile: (name) => file(name),
    writeBody: async (name, body, onChunk) => {
      const dir = await folder(true);
      if (!dir) throw new Error("OPFS storage vanished mid-install");
      const writable = await (await dir.getFileHandle(name, { create: true })).createWritable();
      let total = 0;
      try {
        const reader = body.getReader();
        for (;;) {
          const { done, value } = await reader.read();
          if (done) break;
          await writable.write(value as Uint8Array<ArrayBuffer>);
          total += value.byteLength;
          onChunk(value.byteLength);
        }
        await writable.close();
      } catch (error) {
        await writable.abort().catch(ignore);
        throw error;
      }
      return total;
    },
    remove: async (name) => {
      await (await folder(false))?.removeEntry(name).catch(ignore);
    },
    destroy: async () => {
      try {
        await (await root()).removeEntry(storeName, { recursive: true });
      } catch {
        // Already gone, or never made.
      }
    },
  };
}

// Cache Storage takes only http(s) request addresses; on a custom scheme the keys live under a
// reserved host that never resolves.
const CACHE_KEY_BASE = "https://speech-store.invalid";

function cacheStore(storeName: string, caches: CacheStorage, origin?: string): SpeechModelStore {
  const base = origin && /^https?:/i.test(origin) ? origin : CACHE_KEY_BASE;
  const keyOf = (name: string) => new URL(`/${storeName}/${name}`, base).href;
  const open = () => caches.open(storeName);
  const entry = async (name: string): Promise<Response | null> => {
    try {
      return (await (await open()).match(keyOf(name))) ?? null;
    } catch {
      return null;
    }
  };
  return {
    kind: "cache",
    readText: async (name) => {
      try {
        return (await (await entry(name))?.text()) ?? null;
      } catch {
        return null;
      }
    },
    writeText: async (name, text) => {
      await (
        await open()
      ).put(keyOf(name), new Response(text, { headers: { "content-type": "application/json" } }));
    },
    fileSize: async (name) => {
      try {
        return (await (await entry(name))?.blob())?.size ?? 0;
      } catch {
        return 0;
      }
    },
    readFile: async (name) => {
      try {
        return (await (await entry(name))?.blob()) ?? null;
      } catch {
        return null;
      }
    },
    writeBody: async (name, body, onChunk) => {
      // Cache Storage has no partial writes: the whole body is gathered first.
      const parts: Uint8Array[] = [];
      let total = 0;
      const reader = body.getReader();
      for (;;) {
        const { done, value } = await reader.read();
        if (done) break;
        parts.push(value);
        total += value.byteLength;
        onChunk(value.byteLength);
      }
      const blob = new Blob(parts as BlobPart[], { type: "application/octet-stream" });
      await (
        await open()
      ).put(
        keyOf(name),
        new Response(blob, { headers: { "content-type": "application/octet-stream" } }),
      );
      return total;
    },
    remove: async (name) => {
      try {
        await (await open()).delete(keyOf(name));
      } catch {
        // Nothing to remove.
      }
    },
    destroy: async () => {
      await caches.delete(storeName).catch(ignore);
    },
  };
}
