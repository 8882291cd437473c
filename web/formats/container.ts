// Zip containers held in memory: unpacked whole into an ordered list of
// entries and packed again in the same order. The order lives in an array, not
// in object keys, because JavaScript moves integer-like keys to the front.
// Unchanged entries are packed from the bytes they were read with.

import { deflateSync, unzipSync } from "fflate";
import { spliceRanges, type Splice } from "./xml";

export interface ContainerEntry {
  name: string;
  data: Uint8Array;
  /** Modification time read from the container; packing keeps it. */
  mtime?: Date;
}

/**
 * Upper bound of the summed uncompressed sizes of a container's entries.
 * Everything runs in page memory, so a small archive that expands to gigabytes
 * must be refused before it is inflated.
 */
export const CONTAINER_MAX_BYTES = 512 * 1024 * 1024;

const MiB = 1024 * 1024;

/** Unpacks every entry of a zip container, in the order of its central directory. */
export function unpackContainer(
  bytes: Uint8Array,
  maxBytes: number = CONTAINER_MAX_BYTES,
): ContainerEntry[] {
  // First pass reads only the directory: names, order and declared sizes.
  const order: { name: string; mtime: Date }[] = [];
  const seen = new Set<string>();
  let total = 0;
  unzipSync(bytes, {
    filter(file) {
      if (seen.has(file.name)) throw new Error(`container holds the entry "${file.name}" twice`);
      seen.add(file.name);
      order.push({ name: file.name, mtime: file.mtime });
      // A stored entry occupies its own size; an inflated one its declared size,
      // which also bounds the buffer it is inflated into.
      total += file.compression === 0 ? file.size : file.originalSize;
      return false;
    },
  });
  if (total > maxBytes) {
    throw new Error(
      `container too large: its entries expand to ${Math.ceil(total / MiB)} MiB, more than the limit of ${Math.floor(maxBytes / MiB)} MiB`,
    );
  }
  const files = unzipSync(bytes);
  return order.map(({ name, mtime }) => ({ name, data: files[name] ?? new Uint8Array(0), mtime }));
}

const CRC_TABLE = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

function crc32(data: Uint8Array): number {
  let c = 0xffffffff;
  for (let i = 0; i < data.length; i++) c = CRC_TABLE[(c ^ data[i]!) & 0xff]! ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function dosDateTime(date: Date): { time: number; date: number } {
  const year = Math.min(Math.max(date.getFullYear(), 1980), 2107);
  return {
    time: (date.getHours() << 11) | (date.getMinutes() << 5) | (date.getSeconds() >> 1),
    date: ((year - 1980) << 9) | ((date.getMonth() + 1) << 5) | date.getDate(),
  };
}

const encoder = new TextEncoder();

/**
 * Packs the entries in the given order with deflate level 6. The entry named
 * `storedFirst`, when present, goes first and is stored uncompressed, with no
 * extra field, so its content starts right after its name in the local header.
 * Every local header carries its sizes and CRC (no data descriptors).
 */
export function packContainer(
  entries: readonly ContainerEntry[],
  storedFirst?: string,
): Uint8Array {
  const first = storedFirst === undefined ? -1 : entries.findIndex((e) => e.name === storedFirst);
  const ordered =
    first < 0 ? [...entries] : [entries[first]!, ...entries.filter((_, i) => i !== first)];
  if (ordered.length > 0xffff) throw new Error("container has too many entries to pack");

  const now = new Date();
  const chunks: Uint8Array[] = [];
  const central: Uint8Array[] = [];
  let offset = 0;
  ordered.forEach((entry, index) => {
    const name = encoder.encode(entry.name);
    const stored = index === 0 && first >= 0;
    const body = stored ? entry.data : deflateSync(entry.data, { level: 6 });
    const crc = crc32(entry.data);
    const { time, date } = dosDateTime(entry.mtime ?? now);
    const utf8 = /[^\x00-\x7f]/.test(entry.name) ? 0x0800 : 0;
    const method = stored ? 0 : 8;
    if (offset + 30 + name.length + body.length > 0xffffffff) {
      throw new Error("container too large to pack");
    }

    const local = new Uint8Array(30 + name.length);
    const lv = new DataView(local.buffer);
    lv.setUint32(0, 0x04034b50, true);
    lv.setUint16(4, 20, true);
    lv.setUint16(6, utf8, true);
    lv.setUint16(8, method, true);
    lv.setUint16(10, time, true);
    lv.setUint16(12, date, true);
    lv.setUint32(14, crc, true);
    lv.setUint32(18, body.length, true);
    lv.setUint32(22, entry.data.length, true);
    lv.setUint16(26, name.length, true);
    lv.setUint16(28, 0, true);
    local.set(name, 30);

    const dir = new Uint8Array(46 + name.length);
    const cv = new DataView(dir.buffer);
    cv.setUint32(0, 0x02014b50, true);
    cv.setUint16(4, 20, true);
    cv.setUint16(6, 20, true);
    cv.setUint16(8, utf8, true);
    cv.setUint16(10, method, true);
    cv.setUint16(12, time, true);
    cv.setUint16(14, date, true);
    cv.setUint32(16, crc, true);
    cv.setUint32(20, body.length, true);
    cv.setUint32(24, entry.data.length, true);
    cv.setUint16(28, name.length, true);
    cv.setUint32(38, entry.name.endsWith("/") ? 0x10 : 0, true);
    cv.setUint32(42, offset, true);
    dir.set(name, 46);

    chunks.push(local, body);
    central.push(dir);
    offset += local.length + body.length;
  });

  const centralSize = central.reduce((n, c) => n + c.length, 0);
  const end = new Uint8Array(22);
  const ev = new DataView(end.buffer);
  ev.setUint32(0, 0x06054b50, true);
  ev.setUint16(8, ordered.length, true);
  ev.setUint16(10, ordered.length, true);
  ev.setUint32(12, centralSize, true);
  ev.setUint32(16, offset, true);

  const out = new Uint8Array(offset + centralSize + end.length);
  let at = 0;
  for (const c of [...chunks, ...central, end]) {
    out.set(c, at);
    at += c.length;
  }
  return out;
}

const decoder = new TextDecoder("utf-8", { ignoreBOM: true });

/** Entry bytes as text; a byte-order mark is kept so it survives a rewrite. */
export function entryText(entry: ContainerEntry): string {
  return decoder.decode(entry.data);
}

/** Replaces an entry's bytes only when its text really changed. */
export function setEntryText(entry: ContainerEntry, original: string, text: string): void {
  if (text !== original) entry.data = encoder.encode(text);
}

/**
 * Applies each entry's splices to the text it was read as and packs the container. `texts` holds,
 * by entry index, the text of every entry that has splices.
 */
export function rewriteEntries(
  entries: ContainerEntry[],
  texts: ReadonlyMap<number, string>,
  splices: ReadonlyMap<number, readonly Splice[]>,
): Uint8Array {
  for (const [index, list] of splices) {
    const xml = texts.get(index)!;
    setEntryText(entries[index]!, xml, spliceRanges(xml, list));
  }
  return packContainer(entries);
}
