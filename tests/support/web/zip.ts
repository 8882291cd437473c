// Zip fixtures for the container format tests: small containers built with fflate's own
// writer, a raw walk over local headers, and stand-in image bytes.

import { strFromU8, strToU8, Zip, ZipDeflate, ZipPassThrough } from "fflate";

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

/** Pseudo-random bytes standing in for an image. */
export function noise(length: number, seed = 7): Uint8Array {
  const out = new Uint8Array(length);
  let x = seed;
  for (let i = 0; i < length; i++) {
    x = (x * 1103515245 + 12345) >>> 0;
    out[i] = x >>> 24;
  }
  return out;
}
