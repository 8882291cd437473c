// Node's TextDecoder takes a shortcut for Windows-1252 (and the labels that name it, such as
// "iso-8859-1") and reads every byte as the code point of the same number, so 0x80 becomes a
// control character instead of "€". The web view the pages run in decodes by the encoding
// standard's table; page suites get the same table here, so that what they check of a legacy
// file is what the web view reads.
const C1 = [
  0x20ac, 0x81, 0x201a, 0x192, 0x201e, 0x2026, 0x2020, 0x2021, 0x2c6, 0x2030, 0x160, 0x2039, 0x152,
  0x8d, 0x17d, 0x8f, 0x90, 0x2018, 0x2019, 0x201c, 0x201d, 0x2022, 0x2013, 0x2014, 0x2dc, 0x2122,
  0x161, 0x203a, 0x153, 0x9d, 0x17e, 0x178,
];

const NodeDecoder = globalThis.TextDecoder;

if (new NodeDecoder("windows-1252").decode(Uint8Array.of(0x80)) !== "\u20ac") {
  class StandardDecoder extends NodeDecoder {
    override decode(input?: AllowSharedBufferSource, options?: TextDecodeOptions): string {
      const text = super.decode(input, options);
      if (this.encoding !== "windows-1252") return text;
      return text.replace(/[\u0080-\u009f]/g, (c) =>
        String.fromCharCode(C1[c.charCodeAt(0) - 0x80]!),
      );
    }
  }
  globalThis.TextDecoder = StandardDecoder;
}
