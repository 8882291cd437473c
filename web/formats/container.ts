// Zip containers as the office and e-book translators use them: unpacked whole into an ordered
// list of entries, the text parts read as UTF-8, and packed again in the same order. The order
// lives in an array, not in object keys, because JavaScript moves integer-like keys to the front.
// An entry whose bytes did not change is copied in its compressed form.

import { spliceRanges, type Splice } from "./xml";
import { readZip, writeZip, type DeflateCodec, type ZipEntry } from "./zip";

export { ContainerError, type ContainerErrorCode } from "./zip";

export type ContainerEntry = ZipEntry;

/**
 * Upper bound of the summed uncompressed sizes of a container's entries.
 * Everything runs in page memory, so a small archive that expands to gigabytes
 * must be refused before it is inflated.
 */
export const CONTAINER_MAX_BYTES = 512 * 1024 * 1024;

export interface ContainerOptions {
  maxBytes?: number;
  codec?: DeflateCodec;
  /**
   * The entries to inflate and hand over as data; every entry by default. The others are only
   * checked, while the caller works, and copied as they were.
   */
  read?: (name: string) => boolean;
}

/**
 * Unpacks the entries of a zip container, in the order of its central directory. Rejects with a
 * `ContainerError` when the bytes are not a sound container (see `readZip`); an entry that is not
 * read and fails its check makes `packContainer` reject instead.
 */
export function unpackContainer(
  bytes: Uint8Array,
  options: ContainerOptions = {},
): Promise<ContainerEntry[]> {
  return readZip(bytes, { ...options, maxBytes: options.maxBytes ?? CONTAINER_MAX_BYTES });
}

/**
 * Packs the entries in the given order: unchanged ones copied, changed ones deflated at level 6.
 * The entry named `storedFirst`, when present, goes first and is stored uncompressed, with no
 * extra field, so its content starts right after its name in the local header.
 */
export function packContainer(
  entries: readonly ContainerEntry[],
  storedFirst?: string,
  codec?: DeflateCodec,
): Promise<Uint8Array> {
  return writeZip(entries, { storedFirst, codec });
}

const decoder = new TextDecoder("utf-8", { ignoreBOM: true });
const encoder = new TextEncoder();

/** Entry bytes as text; a byte-order mark is kept so it survives a rewrite. */
export function entryText(entry: ContainerEntry): string {
  if (!entry.data) throw new Error(`container entry "${entry.name}" was not read`);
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
): Promise<Uint8Array> {
  for (const [index, list] of splices) {
    const xml = texts.get(index)!;
    setEntryText(entries[index]!, xml, spliceRanges(xml, list));
  }
  return packContainer(entries);
}
