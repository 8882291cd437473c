import { strToU8, unzipSync } from "fflate";
import { describe, expect, it } from "vitest";
import { entryText, packContainer, setEntryText, unpackContainer } from "./container";
import { localHeaders, makeZip, noise } from "../../tests/support/web/zip";

describe("unpackContainer and packContainer", () => {
  it("keep the entry order, integer-like names included, and the bytes of every entry", () => {
    const image = noise(3000);
    const zip = makeZip([
      ["z.xml", "<z/>"],
      ["10", "ten"],
      ["2", "two"],
      ["media/image1.png", image, true],
      ["dir/", ""],
    ]);
    const entries = unpackContainer(zip);
    expect(entries.map((e) => e.name)).toEqual(["z.xml", "10", "2", "media/image1.png", "dir/"]);

    const packed = packContainer(entries);
    expect(localHeaders(packed).map((h) => [h.name, h.method, h.flags & 8])).toEqual([
      ["z.xml", 8, 0],
      ["10", 8, 0],
      ["2", 8, 0],
      ["media/image1.png", 8, 0],
      ["dir/", 8, 0],
    ]);
    // Read back by an independent reader.
    const files = unzipSync(packed);
    expect(files["media/image1.png"]).toEqual(image);
    expect(new TextDecoder().decode(files["10"])).toBe("ten");
    expect(unpackContainer(packed).map((e) => e.name)).toEqual(entries.map((e) => e.name));
  });

  it("puts the stored entry first with its content right after its name", () => {
    const entries = unpackContainer(
      makeZip([
        ["META-INF/container.xml", "<container/>"],
        ["mimetype", "application/epub+zip"],
        ["OEBPS/a.xhtml", "<html/>"],
      ]),
    );
    const packed = packContainer(entries, "mimetype");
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

  it("refuses a container that expands beyond the limit before inflating it", () => {
    const zip = makeZip([["big.xml", new Uint8Array(2 * 1024 * 1024)]]);
    expect(zip.length).toBeLessThan(64 * 1024);
    expect(() => unpackContainer(zip, 1024 * 1024)).toThrow(
      "container too large: its entries expand to 2 MiB, more than the limit of 1 MiB",
    );
    expect(unpackContainer(zip, 4 * 1024 * 1024)[0]!.data.length).toBe(2 * 1024 * 1024);
  });

  it("refuses duplicate entry names instead of dropping one", () => {
    const zip = makeZip([
      ["a.xml", "one"],
      ["a.xml", "two"],
    ]);
    expect(() => unpackContainer(zip)).toThrow('container holds the entry "a.xml" twice');
  });

  it("fails on bytes that are not a zip", () => {
    expect(() => unpackContainer(strToU8("plain text, not a container"))).toThrow();
  });

  it("keeps a byte-order mark and rewrites an entry only when its text changed", () => {
    const [entry] = unpackContainer(makeZip([["a.xml", "\uFEFF<a>x</a>"]]));
    const original = entry!.data;
    const text = entryText(entry!);
    expect(text).toBe("\uFEFF<a>x</a>");
    setEntryText(entry!, text, text);
    expect(entry!.data).toBe(original);
    setEntryText(entry!, text, "\uFEFF<a>y</a>");
    expect(Array.from(entry!.data.subarray(0, 3))).toEqual([0xef, 0xbb, 0xbf]);
  });
});
