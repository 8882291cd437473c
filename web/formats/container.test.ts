import { strToU8, unzipSync, zipSync } from "fflate";
import { crc32 as zlibCrc32 } from "node:zlib";
import { describe, expect, it } from "vitest";
import {
  ContainerError,
  entryText,
  packContainer,
  setEntryText,
  unpackContainer,
} from "./container";
import {
  crc32,
  defaultCodec,
  fflateCodec,
  setPlatformCodec,
  storedBlocks,
  type DeflateCodec,
} from "./zip";
import { officeFixture } from "../../tests/support/web/fixtures";
import {
  centralRecords,
  endRecord,
  localHeaders,
  makeZip,
  noise,
  directoryEntries,
  zipEntries,
} from "../../tests/support/web/zip";

const codecs: [string, DeflateCodec][] = [
  ["compression streams", defaultCodec],
  ["fflate", fflateCodec],
];

describe.each(codecs)("containers through %s", (_, codec) => {
  const unpack = (bytes: Uint8Array, maxBytes?: number) =>
    unpackContainer(bytes, { codec, maxBytes });

  it("keep the entry order, integer-like names included, and the bytes of every entry", async () => {
    const image = noise(3000);
    const zip = makeZip([
      ["z.xml", "<z/>"],
      ["10", "ten"],
      ["2", "two"],
      ["media/image1.png", image, true],
      ["dir/", ""],
    ]);
    const entries = await unpack(zip);
    expect(entries.map((e) => e.name)).toEqual(["z.xml", "10", "2", "media/image1.png", "dir/"]);
    entries[0]!.data = strToU8("<z>changed</z>");

    const packed = await packContainer(entries, undefined, codec);
    expect(localHeaders(packed).map((h) => [h.name, h.method, h.flags & 8])).toEqual([
      ["z.xml", 8, 0],
      ["10", 8, 0],
      ["2", 8, 0],
      ["media/image1.png", 0, 0],
      ["dir/", 8, 0],
    ]);
    // Read back by an independent reader.
    const files = unzipSync(packed);
    expect(files["media/image1.png"]).toEqual(image);
    expect(new TextDecoder().decode(files["z.xml"])).toBe("<z>changed</z>");
    expect(new TextDecoder().decode(files["10"])).toBe("ten");
    expect((await unpack(packed)).map((e) => e.name)).toEqual(entries.map((e) => e.name));
  });

  it("copies unchanged entries of a real file with their compressed bytes, CRC and time", async () => {
    const input = officeFixture("sample.docx");
    const entries = await unpack(input);
    const changed = entries.find((e) => e.name === "word/document.xml")!;
    changed.data = strToU8(entryText(changed).replace("Quarterly", "Annual"));
    const output = await packContainer(entries, undefined, codec);

    const before = new Map(directoryEntries(input).map((e) => [e.name, e]));
    const after = directoryEntries(output);
    expect(after.map((e) => e.name)).toEqual([...before.keys()]);
    for (const entry of after) {
      const original = before.get(entry.name)!;
      if (entry.name === "word/document.xml") {
        expect(entry.crc).not.toBe(original.crc);
        continue;
      }
      expect(entry, entry.name).toEqual(original);
    }
    expect(new TextDecoder().decode(unzipSync(output)["word/document.xml"])).toContain("Annual");
  });

  it("puts the stored entry first with its content right after its name", async () => {
    const entries = await unpack(
      makeZip([
        ["META-INF/container.xml", "<container/>"],
        ["mimetype", "application/epub+zip"],
        ["OEBPS/a.xhtml", "<html/>"],
      ]),
    );
    const packed = await packContainer(entries, "mimetype", codec);
    const view = new DataView(packed.buffer);
    expect(view.getUint16(8, true)).toBe(0); // stored
    expect(view.getUint16(28, true)).toBe(0); // no extra field
    expect(new TextDecoder().decode(packed.subarray(30, 38))).toBe("mimetype");
    expect(new TextDecoder().decode(packed.subarray(38, 58))).toBe("application/epub+zip");
    expect(localHeaders(packed).map((h) => h.name)).toEqual([
      "mimetype",
      "META-INF/container.xml",
      "OEBPS/a.xhtml",
    ]);
  });

  it("refuses a container that expands beyond the limit before inflating it", async () => {
    const zip = makeZip([["big.xml", new Uint8Array(2 * 1024 * 1024)]]);
    expect(zip.length).toBeLessThan(64 * 1024);
    await expect(unpack(zip, 1024 * 1024)).rejects.toThrow(
      "container too large: its entries expand to 2 MiB, more than the limit of 1 MiB",
    );
    expect((await unpack(zip, 4 * 1024 * 1024))[0]!.data!.length).toBe(2 * 1024 * 1024);
  });

  // Each case takes a sound container and breaks one thing in it.
  const sound = () =>
    zipSync({
      "a.xml": strToU8("<a>first entry, long enough to compress</a>".repeat(20)),
      "b.xml": strToU8("<b/>"),
    });
  const patch = (zip: Uint8Array, edit: (view: DataView, zip: Uint8Array) => void): Uint8Array => {
    const copy = zip.slice();
    edit(new DataView(copy.buffer), copy);
    return copy;
  };
  it.each<[string, () => Uint8Array, string, string]>([
    [
      "not a zip at all",
      () => strToU8("plain text, not a container"),
      "not-zip",
      "not a zip container",
    ],
    [
      "an end record that counts no entries",
      () =>
        patch(
          sound(),
          (v, z) => (
            v.setUint16(endRecord(z) + 8, 0, true),
            v.setUint16(endRecord(z) + 10, 0, true)
          ),
        ),
      "empty",
      "container holds no entries",
    ],
    [
      "an end record that counts fewer entries than the directory holds",
      () =>
        patch(
          sound(),
          (v, z) => (
            v.setUint16(endRecord(z) + 8, 1, true),
            v.setUint16(endRecord(z) + 10, 1, true)
          ),
        ),
      "damaged",
      "its central directory holds more than its end record counts",
    ],
    [
      "a declared size smaller than the data",
      () => patch(sound(), (v, z) => v.setUint32(centralRecords(z)[0]! + 24, 100, true)),
      "size",
      'container entry "a.xml" holds more data than its declared size',
    ],
    [
      "a declared size larger than the data",
      () => patch(sound(), (v, z) => v.setUint32(centralRecords(z)[0]! + 24, 5000, true)),
      "size",
      'container entry "a.xml" holds less data than its declared size',
    ],
    [
      "a wrong CRC",
      () => patch(sound(), (v, z) => v.setUint32(centralRecords(z)[1]! + 16, 0x12345678, true)),
      "crc",
      'container entry "b.xml" is damaged: its CRC does not match its data',
    ],
    [
      "a second entry pointing into the first",
      () => patch(sound(), (v, z) => v.setUint32(centralRecords(z)[1]! + 42, 0, true)),
      "damaged",
      'the entry "b.xml" has another name in its local header',
    ],
    [
      "an entry hidden inside another",
      overlapping,
      "overlap",
      'container entries "a.xml" and "b.xml" overlap',
    ],
    [
      "compressed data that does not inflate",
      () =>
        patch(sound(), (v, z) =>
          z.fill(0xff, localHeaders(z)[0]!.offset + 30 + 5, localHeaders(z)[0]!.offset + 30 + 25),
        ),
      "damaged",
      'container entry "a.xml" is damaged',
    ],
    [
      "an encrypted entry",
      () => patch(sound(), (v, z) => v.setUint16(centralRecords(z)[0]! + 8, 1, true)),
      "unsupported",
      'container entry "a.xml" is encrypted',
    ],
    [
      "an unknown compression method",
      () => patch(sound(), (v, z) => v.setUint16(centralRecords(z)[0]! + 10, 14, true)),
      "unsupported",
      'container entry "a.xml" uses compression method 14',
    ],
    [
      "a duplicate entry name",
      () =>
        makeZip([
          ["a.xml", "one"],
          ["a.xml", "two"],
        ]),
      "duplicate",
      'container holds the entry "a.xml" twice',
    ],
  ])("refuses %s", async (_, make, code, message) => {
    const error = await unpack(make()).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(ContainerError);
    expect((error as ContainerError).code).toBe(code);
    expect((error as ContainerError).message).toContain(message);
  });

  it("checks the entries it does not read before it writes them, and copies them", async () => {
    const zip = sound();
    const entries = await unpackContainer(zip, { codec, read: (name) => name === "a.xml" });
    expect(entries.map((e) => [e.name, e.data !== undefined])).toEqual([
      ["a.xml", true],
      ["b.xml", false],
    ]);
    const packed = await packContainer(entries, undefined, codec);
    expect(directoryEntries(packed)).toEqual(directoryEntries(zip));

    const broken = patch(zip, (v, z) => v.setUint32(centralRecords(z)[1]! + 16, 0x12345678, true));
    const unread = await unpackContainer(broken, { codec, read: (name) => name === "a.xml" });
    await expect(packContainer(unread, undefined, codec)).rejects.toThrow(
      'container entry "b.xml" is damaged: its CRC does not match its data',
    );
  });

  // A picture deflated by a zip writer comes out as stored deflate blocks; it is checked and
  // copied without inflating. The same faults are refused on that path.
  const picture = noise(100_000);
  // Deflated fast: at a high level, a deflater searches incompressible data at length.
  const pictureZip = zipSync({
    "media/photo.png": [picture, { level: 1 }],
    "a.xml": strToU8("<a/>"),
  });
  const withPicture = () => pictureZip.slice();
  const same = (a: Uint8Array, b: Uint8Array) => Buffer.from(a).equals(Buffer.from(b));

  it("reads and copies a picture of stored blocks without inflating it", async () => {
    const zip = withPicture();
    expect(storedBlocks(directoryEntries(zip)[0]!.compressed)).not.toBeNull();
    const [photo] = await unpackContainer(zip, { codec });
    expect(same(photo!.data!, picture)).toBe(true);
    const unread = await unpackContainer(zip, { codec, read: () => false });
    const copied = directoryEntries(await packContainer(unread, undefined, codec));
    const original = directoryEntries(zip);
    expect(copied.map((e) => [e.name, e.crc, e.method])).toEqual(
      original.map((e) => [e.name, e.crc, e.method]),
    );
    expect(same(copied[0]!.compressed, original[0]!.compressed)).toBe(true);
  });

  it.each<[string, (v: DataView, z: Uint8Array) => void, string]>([
    [
      "a wrong CRC",
      (v, z) => v.setUint32(centralRecords(z)[0]! + 16, 1, true),
      "its CRC does not match",
    ],
    [
      "a smaller size",
      (v, z) => v.setUint32(centralRecords(z)[0]! + 24, 1000, true),
      "holds more data",
    ],
    [
      "a larger size",
      (v, z) => v.setUint32(centralRecords(z)[0]! + 24, 300_000, true),
      "holds less data",
    ],
  ])("refuses a picture of stored blocks with %s", async (_, edit, message) => {
    const zip = withPicture();
    await expect(unpackContainer(patch(zip, edit), { codec })).rejects.toThrow(message);
    const broken = await unpackContainer(patch(zip, edit), { codec, read: () => false });
    await expect(packContainer(broken, undefined, codec)).rejects.toThrow(message);
  });

  it("stops inflating a bomb at its declared size", async () => {
    // Zeros declared as 1 KiB: the reader gives up on the first chunk past that size.
    const bomb = patch(zipSync({ "bomb.xml": new Uint8Array(1024 * 1024) }), (v, z) =>
      v.setUint32(centralRecords(z)[0]! + 24, 1024, true),
    );
    await expect(unpack(bomb)).rejects.toThrow("holds more data than its declared size");
  });
});

// Entry "b.xml" is a complete local entry hidden inside the stored data of "a.xml", and the
// directory points at it: each entry alone looks sound, only the overlap gives it away.
function overlapping(): Uint8Array {
  const inner = zipSync({ "b.xml": strToU8("<b/>") }, { level: 0 });
  const hidden = inner.subarray(0, 30 + "b.xml".length + "<b/>".length);
  const zip = zipSync({ "a.xml": hidden, "b.xml": strToU8("<b/>") }, { level: 0 });
  const view = new DataView(zip.buffer);
  view.setUint32(centralRecords(zip)[1]! + 42, 30 + "a.xml".length, true);
  return zip;
}

describe("the platform codec", () => {
  it("is the one a host sets in place of the streams, until it clears it", async () => {
    const used: string[] = [];
    const recording: DeflateCodec = {
      crc: (data, previous) => (used.push("crc"), crc32(data, previous)),
      inflate: (...args) => (used.push("inflate"), fflateCodec.inflate(...args)),
      deflate: (data) => (used.push("deflate"), fflateCodec.deflate(data)),
    };
    const roundTrip = async () => {
      const entries = await unpackContainer(makeZip([["a.xml", "<a/>"]]));
      entries[0]!.data = strToU8("<b/>");
      return zipEntries(await packContainer(entries));
    };
    setPlatformCodec(recording);
    try {
      expect(new TextDecoder().decode((await roundTrip())[0]!.data)).toBe("<b/>");
    } finally {
      setPlatformCodec(null);
    }
    expect(new Set(used)).toEqual(new Set(["inflate", "deflate", "crc"]));
    used.length = 0;
    await roundTrip();
    expect(used).toEqual([]);
  });
});

describe("entry texts", () => {
  it("keep a byte-order mark and rewrite an entry only when its text changed", async () => {
    const [entry] = await unpackContainer(makeZip([["a.xml", "\uFEFF<a>x</a>"]]));
    const original = entry!.data;
    const text = entryText(entry!);
    expect(text).toBe("\uFEFF<a>x</a>");
    setEntryText(entry!, text, text);
    expect(entry!.data).toBe(original);
    setEntryText(entry!, text, "\uFEFF<a>y</a>");
    expect(Array.from(entry!.data!.subarray(0, 3))).toEqual([0xef, 0xbb, 0xbf]);
  });
});

describe("crc32", () => {
  it.each([
    ["", 0],
    ["a", 0xe8b7be43],
    ["123456789", 0xcbf43926],
    ["The quick brown fox jumps over the lazy dog", 0x414fa339],
  ])("of %j", (text, crc) => {
    expect(crc32(strToU8(text))).toBe(crc);
  });

  it("agrees with zlib at every alignment and length, and when continued", () => {
    // The word loop starts at a word boundary of the underlying buffer, so views that begin at
    // odd offsets or end inside a word are the cases that can go wrong.
    const bytes = noise(4096 + 16);
    for (const offset of [0, 1, 2, 3, 5]) {
      for (const length of [0, 1, 3, 7, 8, 9, 15, 16, 17, 4095]) {
        const view = bytes.subarray(offset, offset + length);
        expect(crc32(view), `offset ${offset}, length ${length}`).toBe(zlibCrc32(view));
      }
    }
    const whole = bytes.subarray(1, 4001);
    let crc = 0;
    for (let at = 0; at < whole.length; at += 333) crc = crc32(whole.subarray(at, at + 333), crc);
    expect(crc).toBe(zlibCrc32(whole));
  });
});
