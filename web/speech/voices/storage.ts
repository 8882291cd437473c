// Where voices live: folders under "pelundra-tts" in the page's origin-private file system, one
// per voice and one per multilingual pack.

import { throwIfAborted } from "../abort";
import { pagePlatform, type StoragePlatform } from "../store";

export interface WriteStreamOptions {
  signal?: AbortSignal | undefined;
  /** The running byte total of this file, after each chunk. */
  onBytes?: ((total: number) => void) | undefined;
}

export interface VoiceStorage {
  /** Whether the page offers a file system that can be written through streams. */
  available(): boolean;
  /** Size in bytes; 0 when the file is missing or unreadable. */
  fileSize(dir: string, name: string): Promise<number>;
  readFile(dir: string, name: string): Promise<Blob | null>;
  readText(dir: string, name: string): Promise<string | null>;
  writeText(dir: string, name: string, text: string): Promise<void>;
  /**
   * Streams a body into a file, checking the signal before each chunk; resolves with the bytes
   * written. On a failure the write is abandoned: a file that existed keeps its old content.
   */
  writeStream(
    dir: string,
    name: string,
    stream: ReadableStream<Uint8Array>,
    options?: WriteStreamOptions,
  ): Promise<number>;
  /** Both ignore errors. */
  deleteFile(dir: string, name: string): Promise<void>;
  removeVoice(dir: string): Promise<void>;
}

export const VOICE_ROOT = "pelundra-tts";
export const NO_OPFS_STORAGE = "no OPFS storage available for neural voices";

const ignore = () => undefined;

export function opfsVoiceStorage(platform: StoragePlatform = pagePlatform()): VoiceStorage {
  const getDirectory = platform.storage?.getDirectory;
  const available = () => typeof getDirectory === "function" && !!platform.writableFiles;

  const root = async (create: boolean): Promise<FileSystemDirectoryHandle> => {
    if (!available()) throw new Error(NO_OPFS_STORAGE);
    const top = await getDirectory!.call(platform.storage);
    return top.getDirectoryHandle(VOICE_ROOT, { create });
  };
  const folder = async (dir: string, create: boolean) =>
    (await root(create)).getDirectoryHandle(dir, { create });
  const file = async (dir: string, name: string): Promise<File | null> => {
    try {
      return await (await (await folder(dir, false)).getFileHandle(name)).getFile();
    } catch {
      return null;
    }
  };
  // Writes land in the handle's swap copy: a close makes them the file's content, an abort
  // leaves the file as it was.
  const writable = async (dir: string, name: string) =>
    (await (await folder(dir, true)).getFileHandle(name, { create: true })).createWritable();

  return {
    available,
    fileSize: async (dir, name) => (await file(dir, name))?.size ?? 0,
    readFile: (dir, name) => file(dir, name),
    readText: async (dir, name) => {
      try {
        return (await (await file(dir, name))?.text()) ?? null;
      } catch {
        return null;
      }
    },
    writeText: async (dir, name, text) => {
      const out = await writable(dir, name);
      try {
        await out.write(text);
        await out.close();
      } catch (error) {
        await out.abort().catch(ignore);
        throw error;
      }
    },
    writeStream: async (dir, name, stream, options = {}) => {
      const out = await writable(dir, name);
      const reader = stream.getReader();
      let total = 0;
      try {
        for (;;) {
          const { done, value } = await reader.read();
          if (done) break;
          throwIfAborted(options.signal);
          await out.write(value as Uint8Array<ArrayBuffer>);
          total += value.byteLength;
          options.onBytes?.(total);
        }
        await out.close();
      } catch (error) {
        await reader.cancel().catch(ignore);
        await out.abort().catch(ignore);
        throw error;
      }
      return total;
    },
    deleteFile: async (dir, name) => {
      try {
        await (await folder(dir, false)).removeEntry(name);
      } catch {
        // Already gone.
      }
    },
    removeVoice: async (dir) => {
      try {
        await (await root(false)).removeEntry(dir, { recursive: true });
      } catch {
        // Already gone, or never made.
      }
    },
  };
}
