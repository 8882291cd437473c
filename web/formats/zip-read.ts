// Reading a zip container in memory. Reading follows the central directory the way zip readers
// do and refuses what they refuse: no entries, sizes or CRCs that disagree with the data, entries
// that overlap. Every entry keeps its compressed form, so one that is written back unchanged is
// copied with its CRC instead of being deflated again.
import {
  badCrc,
  checkCrc,
  concat,
  defaultCodec,
  fail,
  storedBlocks,
  tooLong,
  tooShort,
  type DeflateCodec,
} from "./zip-codec";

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

/** The signatures of a local header, a central directory record and the end record. */
export const SIG_LOCAL = 0x04034b50;
export const SIG_CENTRAL = 0x02014b50;
export const SIG_END = 0x06054b50;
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
