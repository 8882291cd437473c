// What reading and writing zip containers share: the error every refusal raises, CRC-32, and raw
// deflate through the platform's compression streams or through fflate.
//
// The only module that imports fflate: it inflates and deflates where the web platform has no
// "deflate-raw" compression streams.

// fflate builds its tables when it loads, which a cold start pays for; it is loaded only where
// the platform has no streams (and by the tests that exercise it).
const loadFflate = () => import("fflate");

/** Why a container was refused. */
export type ContainerErrorCode =
  | "not-zip"
  | "empty"
  | "unsupported"
  | "duplicate"
  | "overlap"
  | "too-large"
  | "size"
  | "crc"
  | "damaged"
  | "missing-part";

/** A container that cannot be read (or written) safely; nothing is produced from it. */
export class ContainerError extends Error {
  readonly code: ContainerErrorCode;
  constructor(code: ContainerErrorCode, message: string) {
    super(message);
    this.name = "ContainerError";
    this.code = code;
  }
}

/** Throws the `ContainerError` of the code. */
export const fail = (code: ContainerErrorCode, message: string): never => {
  throw new ContainerError(code, message);
};

// ---------------------------------------------------------------------------------------------
// CRC-32 (the zip polynomial), eight bytes per step.

const CRC_TABLES = (() => {
  const t = new Uint32Array(8 * 256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    t[n] = c >>> 0;
  }
  for (let n = 0; n < 256; n++) {
    for (let k = 1; k < 8; k++)
      t[k * 256 + n] = (t[(k - 1) * 256 + n]! >>> 8) ^ t[t[(k - 1) * 256 + n]! & 0xff]!;
  }
  return t;
})();

// Words are read in the platform's byte order, which is little-endian wherever this runs; a
// big-endian one takes the byte loop.
const LITTLE_ENDIAN = new Uint8Array(new Uint32Array([1]).buffer)[0] === 1;

/** The CRC-32 of the bytes, as zip stores it; `previous` continues the CRC of earlier bytes. */
export function crc32(data: Uint8Array, previous = 0): number {
  const t = CRC_TABLES;
  let c = ~previous;
  let i = 0;
  const n = data.length;
  if (LITTLE_ENDIAN) {
    // Byte by byte up to a word boundary, then eight bytes per step read as two words: a
    // picture of several megabytes is checked on every open, mostly before the code is warm.
    const lead = Math.min(n, (4 - (data.byteOffset & 3)) & 3);
    for (; i < lead; i++) c = t[(c ^ data[i]!) & 0xff]! ^ (c >>> 8);
    const pairs = (n - i) >>> 3;
    const words = pairs > 0 ? new Uint32Array(data.buffer, data.byteOffset + i, pairs * 2) : [];
    for (let k = 0; k < words.length; k += 2) {
      const a = c ^ words[k]!;
      const b = words[k + 1]!;
      c =
        t[1792 + (a & 0xff)]! ^
        t[1536 + ((a >>> 8) & 0xff)]! ^
        t[1280 + ((a >>> 16) & 0xff)]! ^
        t[1024 + (a >>> 24)]! ^
        t[768 + (b & 0xff)]! ^
        t[512 + ((b >>> 8) & 0xff)]! ^
        t[256 + ((b >>> 16) & 0xff)]! ^
        t[b >>> 24]!;
    }
    i += pairs * 8;
  }
  for (; i < n; i++) c = t[(c ^ data[i]!) & 0xff]! ^ (c >>> 8);
  return ~c >>> 0;
}

// ---------------------------------------------------------------------------------------------
// Raw deflate, through the platform's compression streams or through fflate.

/**
 * Inflates and deflates raw deflate data. `inflate` checks that the data comes to exactly `size`
 * bytes with the given CRC and answers them, or null when `keep` is false (the entry is only
 * checked); it rejects with a `ContainerError` otherwise. `crc` is the CRC-32 of bytes that need
 * no inflating (`crc32`, or a native one of the host's).
 */
export interface DeflateCodec {
  crc(data: Uint8Array, previous?: number): number;
  inflate(
    data: Uint8Array,
    size: number,
    crc: number,
    name: string,
    keep: boolean,
  ): Promise<Uint8Array | null>;
  deflate(data: Uint8Array): Promise<Uint8Array>;
}

/** The refusals of an entry whose data disagrees with its declared size or CRC. */
export const tooLong = (name: string): never =>
  fail("size", `container entry "${name}" holds more data than its declared size`);
export const tooShort = (name: string): never =>
  fail("size", `container entry "${name}" holds less data than its declared size`);
const damaged = (name: string): never =>
  fail("damaged", `container entry "${name}" is damaged: its compressed data does not inflate`);
export const badCrc = (name: string): never =>
  fail("crc", `container entry "${name}" is damaged: its CRC does not match its data`);

export function checkCrc(codec: DeflateCodec, data: Uint8Array, crc: number, name: string): void {
  if (codec.crc(data) !== crc) badCrc(name);
}

/**
 * Writes the chunks into a compression step and closes it; the step's readable side gives the
 * result. Written straight to the step rather than piped from a stream of them: a pipe costs
 * more than the inflating of a small entry. A failed write shows on the readable side too.
 */
function feed(
  step: CompressionStream | DecompressionStream,
  chunks: readonly Uint8Array[],
): ReadableStream<Uint8Array> {
  const pair = step as ReadableWritablePair<Uint8Array, Uint8Array>;
  const writer = pair.writable.getWriter();
  for (const chunk of chunks) writer.write(chunk).catch(() => {});
  writer.close().catch(() => {});
  return pair.readable;
}

/** Stream errors, told apart from the size checks made while reading. */
class StreamFailure {}

/**
 * Reads a stream of inflated data that must come to exactly `size` bytes, keeping it when asked.
 * It stops the moment the data passes its declared size, so a bomb never inflates.
 */
async function drain(
  stream: ReadableStream<Uint8Array>,
  size: number,
  name: string,
  keep: boolean,
): Promise<Uint8Array | null> {
  const out = keep ? new Uint8Array(size) : null;
  let at = 0;
  const reader = stream.getReader();
  try {
    for (;;) {
      let chunk: ReadableStreamReadResult<Uint8Array>;
      try {
        chunk = await reader.read();
      } catch {
        throw new StreamFailure();
      }
      if (chunk.done) break;
      if (at + chunk.value.length > size) return tooLong(name);
      out?.set(chunk.value, at);
      at += chunk.value.length;
    }
  } finally {
    reader.cancel().catch(() => {});
  }
  return at === size ? out : tooShort(name);
}

// A gzip member is raw deflate data between a fixed header and a trailer of CRC and size, and a
// gzip decoder checks both: wrapping an entry so lets the platform's own zlib check its CRC
// instead of this page's script.
const GZIP_HEADER = new Uint8Array([0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 0xff]);

function gzipTrailer(crc: number, size: number): Uint8Array {
  const trailer = new Uint8Array(8);
  const view = new DataView(trailer.buffer);
  view.setUint32(0, crc, true);
  view.setUint32(4, size % 0x100000000, true);
  return trailer;
}

/** The web platform's compression streams (WebKitGTK and Node both have them). */
const streamCodec: DeflateCodec = {
  crc: crc32,
  async inflate(data, size, crc, name, keep) {
    try {
      const member = [GZIP_HEADER, data, gzipTrailer(crc, size)];
      return await drain(feed(new DecompressionStream("gzip"), member), size, name, keep);
    } catch (error) {
      if (!(error instanceof StreamFailure)) throw error;
    }
    // The quick check failed: inflate the entry alone to say why, or to accept the rare entry
    // whose deflate data ends before its compressed size does (zip readers allow that).
    let out: Uint8Array | null;
    try {
      out = await drain(feed(new DecompressionStream("deflate-raw"), [data]), size, name, true);
    } catch (error) {
      if (error instanceof StreamFailure) return damaged(name);
      throw error;
    }
    checkCrc(streamCodec, out!, crc, name);
    return keep ? out : null;
  },
  async deflate(data) {
    const chunks: Uint8Array[] = [];
    const reader = feed(new CompressionStream("deflate-raw"), [data]).getReader();
    for (;;) {
      const chunk = await reader.read();
      if (chunk.done) break;
      chunks.push(chunk.value);
    }
    return concat(chunks);
  },
};

/**
 * The contents of deflate data made only of stored blocks, as views of it; null when any block
 * is compressed or the data is cut short. Deflaters write incompressible content (pictures that
 * are compressed already) so, and reading it needs no inflating.
 */
export function storedBlocks(data: Uint8Array): Uint8Array[] | null {
  const blocks: Uint8Array[] = [];
  let at = 0;
  for (;;) {
    if (at + 5 > data.length) return null;
    const header = data[at]!;
    // Three header bits: the last-block flag, then the block type (0 stored). The rest of the
    // byte is padding, and the length and its complement follow.
    if ((header & 0b110) !== 0) return null;
    const length = data[at + 1]! | (data[at + 2]! << 8);
    const complement = data[at + 3]! | (data[at + 4]! << 8);
    if ((length ^ 0xffff) !== complement || at + 5 + length > data.length) return null;
    blocks.push(data.subarray(at + 5, at + 5 + length));
    at += 5 + length;
    if (header & 1) return blocks;
  }
}

// fflate inflates a pushed chunk whole; pushing small slices keeps what one push can expand to
// (about a thousand times its size) bounded before the size check runs.
const INFLATE_SLICE = 16 * 1024;

/** fflate's streaming inflate and deflate (level 6), for platforms without the streams. */
export const fflateCodec: DeflateCodec = {
  crc: crc32,
  async inflate(data, size, crc, name, keep) {
    const { Inflate } = await loadFflate();
    const out = new Uint8Array(size);
    let at = 0;
    let ended = false;
    const inflater = new Inflate((chunk, final) => {
      if (at + chunk.length > size) tooLong(name);
      out.set(chunk, at);
      at += chunk.length;
      if (final) ended = true;
    });
    try {
      for (let k = 0; k < data.length || k === 0; k += INFLATE_SLICE) {
        inflater.push(data.subarray(k, k + INFLATE_SLICE), k + INFLATE_SLICE >= data.length);
        if (ended) break;
      }
    } catch (error) {
      if (error instanceof ContainerError) throw error;
      return damaged(name);
    }
    if (at !== size) tooShort(name);
    checkCrc(fflateCodec, out, crc, name);
    return keep ? out : null;
  },
  async deflate(data) {
    const { Deflate } = await loadFflate();
    const chunks: Uint8Array[] = [];
    const deflater = new Deflate({ level: 6 }, (chunk) => chunks.push(chunk));
    deflater.push(data, true);
    return concat(chunks);
  },
};

function hasStreams(): boolean {
  try {
    new DecompressionStream("deflate-raw");
    new CompressionStream("deflate-raw");
    return true;
  } catch {
    return false;
  }
}

let platformCodec: DeflateCodec | null = null;
const chosen = (): DeflateCodec => (platformCodec ??= hasStreams() ? streamCodec : fflateCodec);

/**
 * Makes `codec` the one `defaultCodec` uses, in place of the streams: for a host whose own zlib
 * is quicker than its streams (Node's are script over that zlib). Null asks the platform again.
 */
export function setPlatformCodec(codec: DeflateCodec | null): void {
  platformCodec = codec;
}

/** The streams where the platform has them (asked on first use), else fflate. */
export const defaultCodec: DeflateCodec = {
  crc: (data, previous) => chosen().crc(data, previous),
  inflate: (...args) => chosen().inflate(...args),
  deflate: (data) => chosen().deflate(data),
};

/** The chunks as one array (the one chunk itself when there is only one). */
export function concat(chunks: readonly Uint8Array[]): Uint8Array {
  if (chunks.length === 1) return chunks[0]!;
  const out = new Uint8Array(chunks.reduce((n, c) => n + c.length, 0));
  let at = 0;
  for (const c of chunks) {
    out.set(c, at);
    at += c.length;
  }
  return out;
}
