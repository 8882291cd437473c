// Zip containers as the office and e-book translators use them: unpacked whole into an ordered
// list of entries, the text parts read as UTF-8, and packed again in the same order. The order
// lives in an array, not in object keys, because JavaScript moves integer-like keys to the front.
// An entry whose bytes did not change is copied in its compressed form.

import { decodeXmlEntities, findElements, partVocabulary, spliceRanges, type Splice } from "./xml";
import { ContainerError, readZip, writeZip, type DeflateCodec, type ZipEntry } from "./zip";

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
  /**
   * The kind of document the container must be: one without the main part of its kind (a book
   * renamed to .docx, a workbook to .pptx) is refused before anything of it is translated.
   */
  kind?: ContainerKind;
}

/** The zip-based document kinds. */
export type ContainerKind = "docx" | "pptx" | "xlsx" | "epub";

/** The part that a reader of each office kind opens first, and without which it opens nothing. */
const MAIN_PART: Readonly<Record<Exclude<ContainerKind, "epub">, string>> = {
  docx: "word/document.xml",
  pptx: "ppt/presentation.xml",
  xlsx: "xl/workbook.xml",
};

/** Where a book names its package file, and the namespace of that file's elements. */
const EPUB_CONTAINER = "META-INF/container.xml";
const OCF_NAMESPACE = "urn:oasis:names:tc:opendocument:xmlns:container";

const missing = (message: string): never => {
  throw new ContainerError("missing-part", message);
};

/**
 * Refuses entries that lack the main part of their kind; for a book, the container file and the
 * package file it names first (the book's default rendering).
 */
function checkKind(entries: readonly ContainerEntry[], kind: ContainerKind): void {
  const names = new Set(entries.map((e) => e.name));
  if (kind !== "epub") {
    if (!names.has(MAIN_PART[kind])) missing(`container holds no "${MAIN_PART[kind]}"`);
    return;
  }
  const container = entries.find((e) => e.name === EPUB_CONTAINER);
  if (!container) return missing(`container holds no "${EPUB_CONTAINER}"`);
  const xml = entryText(container);
  const ocf = partVocabulary(xml, [OCF_NAMESPACE], "");
  const rootfile = findElements(xml, ocf.name("rootfile"))[0];
  const path = rootfile && /(?:^|\s)full-path\s*=\s*(?:"([^"]*)"|'([^']*)')/.exec(rootfile.attrs);
  const packageFile = path ? decodeXmlEntities(path[1] ?? path[2] ?? "") : "";
  if (packageFile === "") return missing(`"${EPUB_CONTAINER}" names no package file`);
  if (!names.has(packageFile)) {
    missing(`container holds no "${packageFile}", the package file "${EPUB_CONTAINER}" names`);
  }
}

/**
 * Unpacks the entries of a zip container, in the order of its central directory. Rejects with a
 * `ContainerError` when the bytes are not a sound container (see `readZip`) or, given a kind,
 * not a container of that kind; an entry that is not read and fails its check makes
 * `packContainer` reject instead.
 */
export async function unpackContainer(
  bytes: Uint8Array,
  options: ContainerOptions = {},
): Promise<ContainerEntry[]> {
  const { kind, read } = options;
  const entries = await readZip(bytes, {
    ...options,
    maxBytes: options.maxBytes ?? CONTAINER_MAX_BYTES,
    read: kind === "epub" && read ? (name) => name === EPUB_CONTAINER || read(name) : read,
  });
  if (kind) checkKind(entries, kind);
  return entries;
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
