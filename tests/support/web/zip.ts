// Zip fixtures for the container format tests: small containers built with fflate's own
// writer, a raw walk over local headers, and stand-in image bytes.

import { strFromU8, strToU8, unzipSync, Zip, ZipDeflate, ZipPassThrough } from "fflate";

export type FixtureEntry = [name: string, content: string | Uint8Array, stored?: boolean];

/** Builds a zip with the entries in exactly this order. */
export function makeZip(entries: readonly FixtureEntry[]): Uint8Array {
  const chunks: Uint8Array[] = [];
  const zip = new Zip((err, chunk) => {
    if (err) throw err;
    chunks.push(chunk);
  });
  for (const [name, content, stored] of entries) {
    const file = stored ? new ZipPassThrough(name) : new ZipDeflate(name, { level: 9 });
    zip.add(file);
    file.push(typeof content === "string" ? strToU8(content) : content, true);
  }
  zip.end();
  const out = new Uint8Array(chunks.reduce((n, c) => n + c.length, 0));
  let at = 0;
  for (const c of chunks) {
    out.set(c, at);
    at += c.length;
  }
  return out;
}

export interface ReadEntry {
  name: string;
  data: Uint8Array;
}

/**
 * The entries of a zip in file order, read by fflate rather than by the code under test, so a
 * fault of our own writer cannot hide behind the same fault in our own reader.
 */
export function zipEntries(zip: Uint8Array): ReadEntry[] {
  const order: string[] = [];
  const files = unzipSync(zip, {
    filter: (file) => {
      order.push(file.name);
      return true;
    },
  });
  return order.map((name) => ({ name, data: files[name]! }));
}

/** One entry's content as text, read independently. */
export function zipText(zip: Uint8Array, name: string): string {
  const entry = zipEntries(zip).find((e) => e.name === name);
  if (!entry) throw new Error(`no entry ${name}`);
  return new TextDecoder().decode(entry.data);
}

export interface LocalHeader {
  name: string;
  method: number;
  flags: number;
  extraLength: number;
  /** Offset of the local header in the file. */
  offset: number;
}

/** The local headers of a zip in file order (sizes must be in the headers). */
export function localHeaders(zip: Uint8Array): LocalHeader[] {
  const view = new DataView(zip.buffer, zip.byteOffset, zip.byteLength);
  const out: LocalHeader[] = [];
  let at = 0;
  while (at + 30 <= zip.length && view.getUint32(at, true) === 0x04034b50) {
    const flags = view.getUint16(at + 6, true);
    const method = view.getUint16(at + 8, true);
    const size = view.getUint32(at + 18, true);
    const nameLength = view.getUint16(at + 26, true);
    const extraLength = view.getUint16(at + 28, true);
    const name = strFromU8(zip.subarray(at + 30, at + 30 + nameLength));
    out.push({ name, method, flags, extraLength, offset: at });
    at += 30 + nameLength + extraLength + size;
  }
  return out;
}

/** Offset of the end of central directory record (a zip without a comment). */
export function endRecord(zip: Uint8Array): number {
  const view = new DataView(zip.buffer, zip.byteOffset, zip.byteLength);
  const at = zip.length - 22;
  if (view.getUint32(at, true) !== 0x06054b50) throw new Error("no end record where expected");
  return at;
}

/** Offsets of the central directory records, in directory order. */
export function centralRecords(zip: Uint8Array): number[] {
  const view = new DataView(zip.buffer, zip.byteOffset, zip.byteLength);
  const end = endRecord(zip);
  const count = view.getUint16(end + 10, true);
  const out: number[] = [];
  let at = view.getUint32(end + 16, true);
  for (let k = 0; k < count; k++) {
    out.push(at);
    at +=
      46 +
      view.getUint16(at + 28, true) +
      view.getUint16(at + 30, true) +
      view.getUint16(at + 32, true);
  }
  return out;
}

/** What the central directory says about each entry, with its compressed bytes. */
export function directoryEntries(zip: Uint8Array) {
  const view = new DataView(zip.buffer, zip.byteOffset, zip.byteLength);
  return centralRecords(zip).map((at) => {
    const local = view.getUint32(at + 42, true);
    const start = local + 30 + view.getUint16(local + 26, true) + view.getUint16(local + 28, true);
    return {
      name: strFromU8(zip.subarray(at + 46, at + 46 + view.getUint16(at + 28, true))),
      method: view.getUint16(at + 10, true),
      time: view.getUint16(at + 12, true),
      date: view.getUint16(at + 14, true),
      crc: view.getUint32(at + 16, true),
      size: view.getUint32(at + 24, true),
      compressed: zip.slice(start, start + view.getUint32(at + 20, true)),
    };
  });
}

/** Pseudo-random bytes standing in for an image: like a compressed picture, they do not compress. */
export function noise(length: number, seed = 7): Uint8Array {
  const out = new Uint8Array(length);
  let x = seed || 1;
  for (let i = 0; i < length; i++) {
    // xorshift32
    x ^= x << 13;
    x ^= x >>> 17;
    x ^= x << 5;
    out[i] = x & 0xff;
  }
  return out;
}
