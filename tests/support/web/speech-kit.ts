// In-memory stand-ins of the page's storage (Cache Storage and the origin-private file system)
// for tests that run in Node, small audio helpers, and the parts of a speech library that a
// stand-in recognizer needs.

import { readFileSync } from "node:fs";
import type { AsrPipeline, SpeechLibrary } from "../../../web/speech/runtime";

/**
 * What a pipeline needs besides itself for the spoken language to be detected: a processor and
 * a model whose one decoder step always finds `language` (one of en, zh, de) the likeliest.
 */
export function languageParts(language: string): Pick<AsrPipeline, "processor" | "model"> {
  return {
    processor: async (audio: Float32Array) => ({ input_features: audio }),
    model: Object.assign(
      async () => {
        const logits = new Float32Array(51865).fill(-10);
        logits[50259 + ["en", "zh", "de"].indexOf(language)] = 10;
        return { logits: { data: logits, dims: [1, 1, 51865] } };
      },
      {
        generation_config: {
          decoder_start_token_id: 50258,
          is_multilingual: true,
          lang_to_id: { "<|en|>": 50259, "<|zh|>": 50260, "<|de|>": 50261 },
        },
      },
    ),
  };
}

/** A speech library whose every pipeline is `pipe`, built by `build` when given. */
export function libraryOf(pipe: AsrPipeline, build?: () => Promise<AsrPipeline>): SpeechLibrary {
  return {
    env: { backends: {} },
    pipeline: build ?? (async () => pipe),
    Tensor: class {
      constructor(
        public type: string,
        public data: BigInt64Array,
        public dims: number[],
      ) {}
    },
  } as unknown as SpeechLibrary;
}

export function memoryCaches(): CacheStorage & { names(): string[] } {
  const stores = new Map<string, Map<string, Response>>();
  const keyOf = (r: RequestInfo | URL) =>
    typeof r === "string" ? r : r instanceof URL ? r.href : r.url;
  const cacheOf = (entries: Map<string, Response>): Cache =>
    ({
      match: async (r: RequestInfo | URL) => entries.get(keyOf(r))?.clone(),
      put: async (r: RequestInfo | URL, res: Response) => {
        if (!/^https?:/.test(keyOf(r))) throw new TypeError("Request url is not HTTP/HTTPS");
        const body = await res.arrayBuffer();
        entries.set(keyOf(r), new Response(body, { status: res.status, headers: res.headers }));
      },
      delete: async (r: RequestInfo | URL) => entries.delete(keyOf(r)),
    }) as unknown as Cache;
  return {
    open: async (name: string) => {
      let entries = stores.get(name);
      if (!entries) stores.set(name, (entries = new Map()));
      return cacheOf(entries);
    },
    delete: async (name: string) => stores.delete(name),
    has: async (name: string) => stores.has(name),
    keys: async () => [...stores.keys()],
    match: async () => undefined,
    names: () => [...stores.keys()],
  } as unknown as CacheStorage & { names(): string[] };
}

interface MemoryDir {
  kind: "directory";
  entries: Map<string, MemoryDir | MemoryFile>;
}
interface MemoryFile {
  kind: "file";
  data: Uint8Array;
}

const notFound = () => new DOMException("not found", "NotFoundError");

function dirHandle(dir: MemoryDir): FileSystemDirectoryHandle {
  return {
    kind: "directory",
    getDirectoryHandle: async (name: string, opts?: { create?: boolean }) => {
      let d = dir.entries.get(name);
      if (!d && opts?.create)
        dir.entries.set(name, (d = { kind: "directory", entries: new Map() }));
      if (!d || d.kind !== "directory") throw notFound();
      return dirHandle(d);
    },
    getFileHandle: async (name: string, opts?: { create?: boolean }) => {
      let f = dir.entries.get(name);
      if (!f && opts?.create) dir.entries.set(name, (f = { kind: "file", data: new Uint8Array() }));
      if (!f || f.kind !== "file") throw notFound();
      return fileHandle(f);
    },
    removeEntry: async (name: string) => {
      if (!dir.entries.delete(name)) throw notFound();
    },
  } as unknown as FileSystemDirectoryHandle;
}

function fileHandle(file: MemoryFile): FileSystemFileHandle {
  return {
    kind: "file",
    getFile: async () => new File([file.data as Uint8Array<ArrayBuffer>], "f"),
    // Like the real one, writes land in a swap copy that only a close makes the file's content.
    createWritable: async () => {
      const parts: Uint8Array[] = [];
      return {
        write: async (chunk: string | Uint8Array) => {
          parts.push(typeof chunk === "string" ? new TextEncoder().encode(chunk) : chunk.slice());
        },
        close: async () => {
          file.data = new Uint8Array(await new Blob(parts as BlobPart[]).arrayBuffer());
        },
        abort: async () => undefined,
      };
    },
  } as unknown as FileSystemFileHandle;
}

/** An origin-private file system in memory; `files()` lists "folder/name" → size. */
export function memoryDirectory(): {
  getDirectory: () => Promise<FileSystemDirectoryHandle>;
  files(): Record<string, number>;
} {
  const root: MemoryDir = { kind: "directory", entries: new Map() };
  const files = () => {
    const out: Record<string, number> = {};
    const walk = (d: MemoryDir, prefix: string) => {
      for (const [name, e] of d.entries) {
        if (e.kind === "directory") walk(e, `${prefix}${name}/`);
        else out[prefix + name] = e.data.length;
      }
    };
    walk(root, "");
    return out;
  };
  return { getDirectory: async () => dirHandle(root), files };
}

/** The samples of a 16-bit PCM WAV file (channel 0), with its rate. */
export function readWav(path: string): { samples: Float32Array; rate: number } {
  const b = readFileSync(path);
  let at = 12;
  let rate = 0;
  let channels = 1;
  while (at + 8 <= b.length) {
    const id = b.toString("ascii", at, at + 4);
    const size = b.readUInt32LE(at + 4);
    if (id === "fmt ") {
      channels = b.readUInt16LE(at + 10);
      rate = b.readUInt32LE(at + 12);
    } else if (id === "data") {
      const frames = Math.floor(size / 2 / channels);
      const samples = new Float32Array(frames);
      for (let i = 0; i < frames; i++)
        samples[i] = b.readInt16LE(at + 8 + i * 2 * channels) / 32768;
      return { samples, rate };
    }
    at += 8 + size + (size & 1);
  }
  throw new Error(`${path}: no data chunk`);
}
