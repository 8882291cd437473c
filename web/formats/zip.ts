// Zip containers read and written in memory. Reading follows the central directory the way zip
// readers do and refuses what they refuse: no entries, sizes or CRCs that disagree with the data,
// entries that overlap. Every entry keeps its compressed form, so one that is written back
// unchanged is copied with its CRC instead of being deflated again.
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
  | "damaged";

/** A container that cannot be read (or written) safely; nothing is produced from it. */
export class ContainerError extends Error {
  readonly code: ContainerErrorCode;
  constructor(code: ContainerErrorCode, message: string) {
    super(message);
    this.name = "ContainerError";
    this.code = code;
  }
}

const fail = (code: ContainerErrorCode, message: string): never => {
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

const tooLong = (name: string): never =>
  fail("size", `container entry "${name}" holds more data than its declared size`);
const tooShort = (name: string): never =>
  fail("size", `container entry "${name}" holds less data than its declared size`);
const damaged = (name: string): never =>
  fail("damaged", `container entry "${name}" is damaged: its compressed data does not inflate`);
const badCrc = (name: string): never =>
  fail("crc", `container entry "${name}" is damaged: its CRC does not match its data`);

function checkCrc(codec: DeflateCodec, data: Uint8Array, crc: number, name: string): void {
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

function concat(chunks: readonly Uint8Array[]): Uint8Array {
  if (chunks.length === 1) return chunks[0]!;
  const out = new Uint8Array(chunks.reduce((n, c) => n + c.length, 0));
  let at = 0;
  for (const c of chunks) {
    out.set(c, at);
    at += c.length;
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Reading

/** How an entry is stored in its container; enough to copy it unchanged. */
export interface StoredForm {
  /** The inflated bytes this form holds, when the entry was read. */
  data?: Uint8Array;
  /** The compressed bytes exactly as they stand in the container. */
  compressed: Uint8Array;
  crc: number;
  /** 0 stored, 8 deflated. */
  method: number;
  /** The declared uncompressed size. */
  size: number;
  /** The name's bytes and the general-purpose flag for UTF-8 names, as read. */
  nameBytes: Uint8Array;
  utf8: boolean;
  /** MS-DOS modification time and date, as read. */
  time: number;
  date: number;
  /**
   * Settles once the data has been checked against its size and CRC; rejects with a
   * `ContainerError` when it does not match. An entry that was not read is checked while the
   * caller works on the others, and is written only after this has settled.
   */
  checked: Promise<void>;
}

/** One entry of a container. */
export interface ZipEntry {
  name: string;
  /**
   * The entry's content, when it was read (or set, to replace the entry). An entry without data
   * is copied as it was.
   */
  data?: Uint8Array;
  /** The form it was read in; packing copies it while `data` is still that form's data. */
  stored?: StoredForm;
}

export interface ReadOptions {
  /** Upper bound of the summed declared uncompressed sizes. */
  maxBytes: number;
  codec?: DeflateCodec;
  /** Which entries to inflate and hand over; every entry by default. */
  read?: (name: string) => boolean;
}

const SIG_LOCAL = 0x04034b50;
const SIG_CENTRAL = 0x02014b50;
const SIG_END = 0x06054b50;
const SIG_END64 = 0x06064b50;
const SIG_LOCATOR64 = 0x07064b50;
const MAX_COMMENT = 0xffff;
const MiB = 1024 * 1024;

const utf8Names = new TextDecoder("utf-8");

/** A 64-bit little-endian value that must fit a safe integer. */
function uint64(view: DataView, at: number): number {
  const value = view.getUint32(at, true) + view.getUint32(at + 4, true) * 0x100000000;
  return Number.isSafeInteger(value)
    ? value
    : fail("unsupported", "container is too large to read");
}

interface EndRecord {
  entries: number;
  cdOffset: number;
  cdSize: number;
  /** Where the end records begin; the central directory must end before it. */
  endStart: number;
}

function readEnd(bytes: Uint8Array, view: DataView): EndRecord {
  const notZip = (): never => fail("not-zip", "not a zip container: no end of central directory");
  if (bytes.length < 22) return notZip();
  // The last end signature whose record and comment fit in the file.
  let at = -1;
  for (let i = bytes.length - 22; i >= Math.max(0, bytes.length - 22 - MAX_COMMENT); i--) {
    if (
      view.getUint32(i, true) === SIG_END &&
      i + 22 + view.getUint16(i + 20, true) <= bytes.length
    ) {
      at = i;
      break;
    }
  }
  if (at < 0) return notZip();
  if (view.getUint16(at + 4, true) !== 0 || view.getUint16(at + 6, true) !== 0) {
    fail("unsupported", "container spans several disks");
  }
  let entries = view.getUint16(at + 10, true);
  let cdSize = view.getUint32(at + 12, true);
  let cdOffset = view.getUint32(at + 16, true);
  let endStart = at;
  if (view.getUint16(at + 8, true) !== entries)
    fail("unsupported", "container spans several disks");
  const locator = at - 20;
  if (locator >= 0 && view.getUint32(locator, true) === SIG_LOCATOR64) {
    const end64 = uint64(view, locator + 8);
    if (end64 + 56 > locator || view.getUint32(end64, true) !== SIG_END64) {
      fail("damaged", "container is damaged: its zip64 end record is missing");
    }
    entries = uint64(view, end64 + 32);
    cdSize = uint64(view, end64 + 40);
    cdOffset = uint64(view, end64 + 48);
    endStart = end64;
  }
  if (cdOffset + cdSize > endStart) {
    fail("damaged", "container is damaged: its central directory lies outside the file");
  }
  return { entries, cdOffset, cdSize, endStart };
}

interface DirectoryEntry {
  name: string;
  nameBytes: Uint8Array;
  flags: number;
  method: number;
  time: number;
  date: number;
  crc: number;
  compressedSize: number;
  size: number;
  offset: number;
}

function readZip64Extra(
  view: DataView,
  from: number,
  to: number,
  entry: { size: number; compressedSize: number; offset: number },
): void {
  for (let at = from; at + 4 <= to;) {
    const id = view.getUint16(at, true);
    const length = view.getUint16(at + 2, true);
    let field = at + 4;
    if (id === 0x0001) {
      const take = (): number => {
        if (field + 8 > at + 4 + length)
          return fail("damaged", "container is damaged: a zip64 field is short");
        const value = uint64(view, field);
        field += 8;
        return value;
      };
      if (entry.size === 0xffffffff) entry.size = take();
      if (entry.compressedSize === 0xffffffff) entry.compressedSize = take();
      if (entry.offset === 0xffffffff) entry.offset = take();
      return;
    }
    at += 4 + length;
  }
}

function readDirectory(bytes: Uint8Array, view: DataView, end: EndRecord): DirectoryEntry[] {
  const out: DirectoryEntry[] = [];
  const stop = end.cdOffset + end.cdSize;
  let at = end.cdOffset;
  for (let k = 0; k < end.entries; k++) {
    if (at + 46 > stop || view.getUint32(at, true) !== SIG_CENTRAL) {
      fail("damaged", "container is damaged: its central directory ends before its last entry");
    }
    const nameLength = view.getUint16(at + 28, true);
    const extraLength = view.getUint16(at + 30, true);
    const commentLength = view.getUint16(at + 32, true);
    const next = at + 46 + nameLength + extraLength + commentLength;
    if (next > stop)
      fail("damaged", "container is damaged: a central directory record is cut short");
    const nameBytes = bytes.subarray(at + 46, at + 46 + nameLength);
    const entry: DirectoryEntry = {
      name: utf8Names.decode(nameBytes),
      nameBytes,
      flags: view.getUint16(at + 8, true),
      method: view.getUint16(at + 10, true),
      time: view.getUint16(at + 12, true),
      date: view.getUint16(at + 14, true),
      crc: view.getUint32(at + 16, true),
      compressedSize: view.getUint32(at + 20, true),
      size: view.getUint32(at + 24, true),
      offset: view.getUint32(at + 42, true),
    };
    readZip64Extra(view, at + 46 + nameLength, at + 46 + nameLength + extraLength, entry);
    out.push(entry);
    at = next;
  }
  // A reader that walks the directory by its size would see entries this count hides.
  if (at !== stop)
    fail(
      "damaged",
      "container is damaged: its central directory holds more than its end record counts",
    );
  return out;
}

interface Located extends DirectoryEntry {
  dataStart: number;
  dataEnd: number;
}

function locate(
  bytes: Uint8Array,
  view: DataView,
  entry: DirectoryEntry,
  cdOffset: number,
): Located {
  const { name, offset } = entry;
  if (offset + 30 > cdOffset || view.getUint32(offset, true) !== SIG_LOCAL) {
    fail("damaged", `container is damaged: the entry "${name}" has no local header`);
  }
  const nameLength = view.getUint16(offset + 26, true);
  const extraLength = view.getUint16(offset + 28, true);
  const dataStart = offset + 30 + nameLength + extraLength;
  const dataEnd = dataStart + entry.compressedSize;
  if (dataEnd > cdOffset)
    fail("damaged", `container is damaged: the entry "${name}" runs past its end`);
  const localName = bytes.subarray(offset + 30, offset + 30 + nameLength);
  if (
    localName.length !== entry.nameBytes.length ||
    localName.some((b, i) => b !== entry.nameBytes[i])
  ) {
    fail(
      "damaged",
      `container is damaged: the entry "${name}" has another name in its local header`,
    );
  }
  return { ...entry, dataStart, dataEnd };
}

/**
 * Reads every entry of a zip container, in the order of its central directory, inflating each
 * and checking its size and CRC. Rejects with a `ContainerError` for bytes that are not a zip, a
 * container without entries, one that expands beyond `maxBytes`, duplicate names, overlapping
 * entries, encrypted entries or unknown compression, and any entry whose data disagrees with its
 * declared size or CRC.
 */
export async function readZip(bytes: Uint8Array, options: ReadOptions): Promise<ZipEntry[]> {
  const codec = options.codec ?? defaultCodec;
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const end = readEnd(bytes, view);
  if (end.entries === 0) fail("empty", "container holds no entries");
  const directory = readDirectory(bytes, view, end);

  const seen = new Set<string>();
  let total = 0;
  for (const entry of directory) {
    if (seen.has(entry.name)) fail("duplicate", `container holds the entry "${entry.name}" twice`);
    seen.add(entry.name);
    if (entry.flags & 1) fail("unsupported", `container entry "${entry.name}" is encrypted`);
    if (entry.method !== 0 && entry.method !== 8) {
      fail(
        "unsupported",
        `container entry "${entry.name}" uses compression method ${entry.method}`,
      );
    }
    if (entry.method === 0 && entry.compressedSize !== entry.size) {
      fail("size", `container entry "${entry.name}" is stored with two different sizes`);
    }
    total += entry.size;
  }
  if (total > options.maxBytes) {
    fail(
      "too-large",
      `container too large: its entries expand to ${Math.ceil(total / MiB)} MiB, more than the limit of ${Math.floor(options.maxBytes / MiB)} MiB`,
    );
  }

  const located = directory.map((entry) => locate(bytes, view, entry, end.cdOffset));
  const byOffset = [...located].sort((a, b) => a.offset - b.offset);
  for (let k = 1; k < byOffset.length; k++) {
    const before = byOffset[k - 1]!;
    const after = byOffset[k]!;
    if (after.offset < before.dataEnd) {
      fail("overlap", `container entries "${before.name}" and "${after.name}" overlap`);
    }
  }

  const read = options.read ?? (() => true);
  const check = async (entry: Located, compressed: Uint8Array, keep: boolean) => {
    if (entry.method === 0) {
      checkCrc(codec, compressed, entry.crc, entry.name);
      return compressed;
    }
    const blocks = storedBlocks(compressed);
    if (!blocks) return codec.inflate(compressed, entry.size, entry.crc, entry.name, keep);
    let length = 0;
    let crc = 0;
    for (const block of blocks) {
      length += block.length;
      if (length > entry.size) tooLong(entry.name);
      crc = codec.crc(block, crc);
    }
    if (length !== entry.size) tooShort(entry.name);
    if (crc !== entry.crc) badCrc(entry.name);
    return keep ? concat(blocks) : null;
  };
  return Promise.all(
    located.map(async (entry): Promise<ZipEntry> => {
      const compressed = bytes.subarray(entry.dataStart, entry.dataEnd);
      const form = {
        compressed,
        crc: entry.crc,
        method: entry.method,
        size: entry.size,
        nameBytes: entry.nameBytes,
        utf8: (entry.flags & 0x0800) !== 0,
        time: entry.time,
        date: entry.date,
      };
      if (!read(entry.name)) {
        const checked = check(entry, compressed, false).then(() => {});
        // Awaited when the entry is written; until then a failure must not count as unhandled.
        checked.catch(() => {});
        return { name: entry.name, stored: { ...form, checked } };
      }
      const data = (await check(entry, compressed, true))!;
      return { name: entry.name, data, stored: { ...form, data, checked: Promise.resolve() } };
    }),
  );
}

// ---------------------------------------------------------------------------------------------
// Writing

const encoder = new TextEncoder();

function dosNow(now: Date): { time: number; date: number } {
  const year = Math.min(Math.max(now.getFullYear(), 1980), 2107);
  return {
    time: (now.getHours() << 11) | (now.getMinutes() << 5) | (now.getSeconds() >> 1),
    date: ((year - 1980) << 9) | ((now.getMonth() + 1) << 5) | now.getDate(),
  };
}

interface Written {
  nameBytes: Uint8Array;
  utf8: boolean;
  method: number;
  time: number;
  date: number;
  crc: number;
  body: Uint8Array;
  size: number;
  directory: boolean;
}

/**
 * The fields that a local header and a central directory record share, in the same order:
 * flags, method, time, date, CRC, both sizes and the name's length.
 */
function writeEntryFields(view: DataView, at: number, w: Written): void {
  view.setUint16(at, w.utf8 ? 0x0800 : 0, true);
  view.setUint16(at + 2, w.method, true);
  view.setUint16(at + 4, w.time, true);
  view.setUint16(at + 6, w.date, true);
  view.setUint32(at + 8, w.crc, true);
  view.setUint32(at + 12, w.body.length, true);
  view.setUint32(at + 16, w.size, true);
  view.setUint16(at + 20, w.nameBytes.length, true);
}

/** An entry written in the form it was read. */
function copied(name: string, form: StoredForm): Written {
  return {
    nameBytes: form.nameBytes,
    utf8: form.utf8,
    time: form.time,
    date: form.date,
    size: form.size,
    directory: name.endsWith("/"),
    method: form.method,
    crc: form.crc,
    body: form.compressed,
  };
}

export interface WriteOptions {
  /** The entry stored first and uncompressed (an e-book's "mimetype"). */
  storedFirst?: string;
  codec?: DeflateCodec;
  /** Time given to entries that have none. */
  now?: Date;
}

/**
 * Writes the entries in the given order. An entry whose data is still the data it was read with,
 * or that was not read, is copied in its compressed form with its CRC and time once its check
 * has passed (a failed check rejects the whole write); any other is deflated (level 6). The
 * entry named `storedFirst` goes first, stored, without an extra field. Local headers carry sizes
 * and CRC (no data descriptors).
 */
export async function writeZip(
  entries: readonly ZipEntry[],
  options: WriteOptions = {},
): Promise<Uint8Array> {
  const codec = options.codec ?? defaultCodec;
  const first =
    options.storedFirst === undefined
      ? -1
      : entries.findIndex((e) => e.name === options.storedFirst);
  const ordered =
    first < 0 ? [...entries] : [entries[first]!, ...entries.filter((_, i) => i !== first)];
  if (ordered.length > 0xffff) fail("unsupported", "container has too many entries to write");
  // Taken only for a new entry: the first local time a process asks for loads its time zone.
  let now: { time: number; date: number } | undefined;
  const stamp = () => (now ??= dosNow(options.now ?? new Date()));

  const written = await Promise.all(
    ordered.map(async (entry, index): Promise<Written> => {
      const mustStore = index === 0 && first >= 0;
      const form = entry.stored;
      if (form) await form.checked;
      let data = entry.data;
      if (data === undefined) {
        if (!form) return fail("damaged", `container entry "${entry.name}" has no data to write`);
        // Copied as it was, unless it has to be stored and was not.
        if (!mustStore || form.method === 0) return copied(entry.name, form);
        data = (await codec.inflate(form.compressed, form.size, form.crc, entry.name, true))!;
      } else if (form && form.data === data && (!mustStore || form.method === 0)) {
        return copied(entry.name, form);
      }
      const body = mustStore ? data : await codec.deflate(data);
      return {
        nameBytes: form?.nameBytes ?? encoder.encode(entry.name),
        utf8: form ? form.utf8 : /[^\x00-\x7f]/.test(entry.name),
        time: form ? form.time : stamp().time,
        date: form ? form.date : stamp().date,
        size: data.length,
        directory: entry.name.endsWith("/"),
        method: mustStore ? 0 : 8,
        crc: codec.crc(data),
        body,
      };
    }),
  );

  let localSize = 0;
  let centralSize = 0;
  for (const w of written) {
    localSize += 30 + w.nameBytes.length + w.body.length;
    centralSize += 46 + w.nameBytes.length;
  }
  if (localSize + centralSize + 22 > 0xffffffff) fail("too-large", "container too large to write");

  const out = new Uint8Array(localSize + centralSize + 22);
  const view = new DataView(out.buffer);
  let at = 0;
  const offsets: number[] = [];
  for (const w of written) {
    offsets.push(at);
    view.setUint32(at, SIG_LOCAL, true);
    view.setUint16(at + 4, 20, true);
    writeEntryFields(view, at + 6, w);
    view.setUint16(at + 28, 0, true);
    out.set(w.nameBytes, at + 30);
    out.set(w.body, at + 30 + w.nameBytes.length);
    at += 30 + w.nameBytes.length + w.body.length;
  }
  written.forEach((w, k) => {
    view.setUint32(at, SIG_CENTRAL, true);
    view.setUint16(at + 4, 20, true);
    view.setUint16(at + 6, 20, true);
    writeEntryFields(view, at + 8, w);
    view.setUint32(at + 38, w.directory ? 0x10 : 0, true);
    view.setUint32(at + 42, offsets[k]!, true);
    out.set(w.nameBytes, at + 46);
    at += 46 + w.nameBytes.length;
  });
  view.setUint32(at, SIG_END, true);
  view.setUint16(at + 8, written.length, true);
  view.setUint16(at + 10, written.length, true);
  view.setUint32(at + 12, centralSize, true);
  view.setUint32(at + 16, localSize, true);
  return out;
}
