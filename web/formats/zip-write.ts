// Writing a zip container in memory: entries copied in the form they were read where their data
// did not change, the others deflated; no data descriptors, no extra fields.
import { defaultCodec, fail, type DeflateCodec } from "./zip-codec";
import { SIG_CENTRAL, SIG_END, SIG_LOCAL, type StoredForm, type ZipEntry } from "./zip-read";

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
