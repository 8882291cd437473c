// Zip containers as the office and e-book translators use them: unpacked whole into an ordered
// list of entries, the text parts read as UTF-8, and packed again in the same order. The order
// lives in an array, not in object keys, because JavaScript moves integer-like keys to the front.
// An entry whose bytes did not change is copied in its compressed form.

import { decodeXmlEntities, findElements, partVocabulary, spliceRanges, type Splice } from "./xml";
import {
  ContainerError,
  defaultCodec,
  readZip,
  writeZip,
  type DeflateCodec,
  type ZipEntry,
} from "./zip";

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
   * Given for a book: one without its container file and package file (a Word document renamed
   * to .epub) is refused before anything of it is translated. Office documents are unpacked
   * with `unpackOfficePackage`, which checks their kind.
   */
  kind?: "epub";
}

/** The zip-based document kinds. */
export type ContainerKind = "docx" | "pptx" | "xlsx" | "epub";

/** The usual name of each office kind's main part, which a package without relationships has. */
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
 * Refuses a book without the container file or the package file it names first (the book's
 * default rendering).
 */
function checkBook(entries: readonly ContainerEntry[]): void {
  const names = new Set(entries.map((e) => e.name));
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
  if (kind === "epub") checkBook(entries);
  return entries;
}

// ---------------------------------------------------------------------------------------------
// Office packages: their parts found through the package relationships, as readers find them.

type OfficeKind = Exclude<ContainerKind, "epub">;

/** The root element's local name of each kind's main part, and what people call that part. */
const MAIN_ROOT: Readonly<Record<OfficeKind, [root: string, what: string]>> = {
  docx: ["document", "Word document"],
  pptx: ["presentation", "presentation"],
  xlsx: ["workbook", "workbook"],
};

/** How an office translator finds its parts. */
export interface OfficeParts {
  /** The relationship types (their last segment) of the parts read, from the main part. */
  fromMain: readonly string[];
  /** The relationship types of the parts read, from each part found from the main part. */
  fromThose?: readonly string[];
  /** Whether the main part itself is read. */
  mainIsRead: boolean;
  /** The parts at their usual names, read also when no relationship names them. */
  usual: (name: string) => boolean;
  /** Further entries to read, by name. */
  also?: (name: string) => boolean;
}

const isRelationships = (name: string) => name.endsWith(".rels");

/** The relationships part of a part ("" for the package itself). */
function relationshipsOf(part: string): string {
  const slash = part.lastIndexOf("/");
  return `${part.slice(0, slash + 1)}_rels/${part.slice(slash + 1)}.rels`;
}

const RELATIONSHIP = /<(?:[A-Za-z_][\w.-]*:)?Relationship(?=[\s/>])((?:[^>"']|"[^"]*"|'[^']*')*)>/g;

type RelationshipAttribute = "Type" | "Target" | "TargetMode";
const ATTRIBUTE: Readonly<Record<RelationshipAttribute, RegExp>> = {
  Type: /(?:^|\s)Type\s*=\s*(?:"([^"]*)"|'([^']*)')/,
  Target: /(?:^|\s)Target\s*=\s*(?:"([^"]*)"|'([^']*)')/,
  TargetMode: /(?:^|\s)TargetMode\s*=\s*(?:"([^"]*)"|'([^']*)')/,
};

/** The value of one of a relationship's attributes, decoded, or null. */
function attributeOf(attrs: string, name: RelationshipAttribute): string | null {
  const m = ATTRIBUTE[name].exec(attrs);
  return m ? decodeXmlEntities(m[1] ?? m[2] ?? "") : null;
}

/** A part name with "." and ".." segments resolved; null when it climbs above the package. */
function normalisePart(path: string): string | null {
  const out: string[] = [];
  for (const segment of path.split("/")) {
    if (segment === "" || segment === ".") continue;
    if (segment === "..") {
      if (out.pop() === undefined) return null;
    } else out.push(segment);
  }
  return out.join("/");
}

/**
 * The parts that the relationships of `source` ("" for the package) name with one of `types`
 * (the last segment of the type's URI, the same in the transitional and the strict schemas),
 * as entry names present in the container, in the order the relationships give them.
 */
function related(
  byName: ReadonlyMap<string, ContainerEntry>,
  source: string,
  types: readonly string[],
): string[] {
  const rels = byName.get(source === "" ? "_rels/.rels" : relationshipsOf(source));
  if (!rels?.data) return [];
  const folder = source.slice(0, source.lastIndexOf("/") + 1);
  const out: string[] = [];
  for (const m of entryText(rels).matchAll(RELATIONSHIP)) {
    const attrs = m[1]!;
    const type = attributeOf(attrs, "Type") ?? "";
    if (!types.includes(type.slice(type.lastIndexOf("/") + 1))) continue;
    if (attributeOf(attrs, "TargetMode") === "External") continue;
    const target = attributeOf(attrs, "Target");
    if (!target) continue;
    const resolved = normalisePart(target.startsWith("/") ? target : folder + target);
    if (resolved === null) continue;
    let name = resolved;
    if (!byName.has(name)) {
      try {
        name = decodeURIComponent(resolved);
      } catch {
        continue;
      }
    }
    if (byName.has(name) && !out.includes(name)) out.push(name);
  }
  return out;
}

/** Inflates an entry that was only checked, keeping its compressed form for an unchanged copy. */
async function readEntry(entry: ContainerEntry, codec: DeflateCodec): Promise<void> {
  const form = entry.stored;
  if (entry.data || !form) return;
  await form.checked;
  const data =
    form.method === 0
      ? form.compressed
      : (await codec.inflate(form.compressed, form.size, form.crc, entry.name, true))!;
  entry.data = data;
  entry.stored = { ...form, data };
}

const ROOT_ELEMENT = /<([A-Za-z_][\w.:-]*)/g;

/** The local name of a part's root element, past its declaration, comments and doctype. */
export function rootName(xml: string): string {
  for (const m of xml.matchAll(ROOT_ELEMENT)) {
    const before = xml.slice(0, m.index);
    // Inside a comment still open at this point: not an element.
    if (before.lastIndexOf("<!--") > before.lastIndexOf("-->")) continue;
    const name = m[1]!;
    return name.slice(name.indexOf(":") + 1);
  }
  return "";
}

/**
 * Unpacks an office document and finds the parts its translator reads: the main part that the
 * package relationships name (or the one at its usual name, in a package without them), and
 * the parts named from it by the relationship types of `parts`, together with any at their
 * usual names. Rejects with a `ContainerError` as `unpackContainer` does, and when the package
 * has no main part of its kind (a presentation renamed to .docx). Answers the entries and the
 * names of the parts to read, in the order of the container.
 */
export async function unpackOfficePackage(
  bytes: Uint8Array,
  kind: OfficeKind,
  parts: OfficeParts,
  options: Omit<ContainerOptions, "read" | "kind"> = {},
): Promise<{ entries: ContainerEntry[]; read: string[] }> {
  const usualMain = MAIN_PART[kind];
  const entries = await unpackContainer(bytes, {
    ...options,
    read: (name) =>
      isRelationships(name) ||
      name === usualMain ||
      parts.usual(name) ||
      (parts.also?.(name) ?? false),
  });
  const byName = new Map(entries.map((e) => [e.name, e]));
  const named = related(byName, "", ["officeDocument"])[0];
  const main = named ?? (byName.has(usualMain) ? usualMain : undefined);
  if (main === undefined) return missing(`container holds no "${usualMain}"`);
  const codec = options.codec ?? defaultCodec;
  await readEntry(byName.get(main)!, codec);
  // A main part elsewhere must be one of the kind: a package of another kind names its own.
  const [root, what] = MAIN_ROOT[kind];
  if (main !== usualMain && rootName(entryText(byName.get(main)!)) !== root) {
    missing(`container holds no "${usualMain}", and its main part "${main}" is no ${what}`);
  }

  const wanted = new Set<string>(parts.mainIsRead ? [main] : []);
  for (const part of related(byName, main, parts.fromMain)) {
    wanted.add(part);
    if (parts.fromThose) {
      for (const inner of related(byName, part, parts.fromThose)) wanted.add(inner);
    }
  }
  for (const e of entries) if (parts.usual(e.name)) wanted.add(e.name);
  const read = entries.filter((e) => wanted.has(e.name));
  await Promise.all(read.map((e) => readEntry(e, codec)));
  return { entries, read: read.map((e) => e.name) };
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
