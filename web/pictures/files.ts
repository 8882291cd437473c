// Which files count as pictures this app reads, and which picture formats it cannot open.

/** The extensions of the pictures the text recognition reads, in the order they are offered. */
export const PICTURE_EXTENSIONS = [
  "png",
  "jpg",
  "jpeg",
  "webp",
  "gif",
  "bmp",
  "tif",
  "tiff",
] as const;

/** The file input's accept list: each extension with a leading dot. */
export const PICTURE_ACCEPT = PICTURE_EXTENSIONS.map((ext) => `.${ext}`).join(",");

const EXTENSION = /\.([\p{L}\p{N}]+)$/u;
// Phone and camera formats people try first; the decoders read none of them.
const UNOPENABLE = /\.(?:heic|heif|avif|psd|raw|cr2|nef|arw|dng)$/i;

/** The lower-cased extension of a picture name, or null when the name is no picture's. */
export function pictureExtension(fileName: string): string | null {
  const ext = EXTENSION.exec(fileName)?.[1]?.toLowerCase();
  return ext !== undefined && (PICTURE_EXTENSIONS as readonly string[]).includes(ext) ? ext : null;
}

/** True for a picture format the app cannot open (HEIC, camera raw and the like). */
export function isUnopenablePicture(fileName: string): boolean {
  return UNOPENABLE.test(fileName);
}

/**
 * Whether the bytes begin a TIFF file (either byte order, classic or big). The web view cannot
 * draw TIFF, so such a picture gets no preview.
 */
export function isTiffFile(bytes: Uint8Array): boolean {
  const [a, b, c, d] = bytes;
  return (
    (a === 0x49 && b === 0x49 && (c === 42 || c === 43) && d === 0) ||
    (a === 0x4d && b === 0x4d && c === 0 && (d === 42 || d === 43))
  );
}

/** A picture's size in pixels as its file's header declares it. */
export interface PictureSize {
  width: number;
  height: number;
}

/**
 * The size a PNG, GIF, BMP, WebP or JPEG file declares, read from its first bytes without
 * decoding it; null for other formats and for a header not found in `bytes`.
 */
export function declaredPictureSize(bytes: Uint8Array): PictureSize | null {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const has = (at: number, text: string) =>
    bytes.length >= at + text.length &&
    [...text].every((c, i) => bytes[at + i] === c.charCodeAt(0));
  const size = (width: number, height: number) =>
    width > 0 && height > 0 ? { width, height } : null;
  if (bytes.length >= 24 && has(1, "PNG") && has(12, "IHDR")) {
    return size(view.getUint32(16), view.getUint32(20));
  }
  if (bytes.length >= 10 && has(0, "GIF8")) {
    return size(view.getUint16(6, true), view.getUint16(8, true));
  }
  if (bytes.length >= 26 && has(0, "BM")) {
    const header = view.getUint32(14, true);
    if (header === 12) return size(view.getUint16(18, true), view.getUint16(20, true));
    return size(view.getInt32(18, true), Math.abs(view.getInt32(22, true)));
  }
  if (bytes.length >= 30 && has(0, "RIFF") && has(8, "WEBP")) {
    if (has(12, "VP8 ")) {
      return size(view.getUint16(26, true) & 0x3fff, view.getUint16(28, true) & 0x3fff);
    }
    if (has(12, "VP8L")) {
      const bits = view.getUint32(21, true);
      return size((bits & 0x3fff) + 1, ((bits >>> 14) & 0x3fff) + 1);
    }
    if (has(12, "VP8X")) {
      const u24 = (at: number) => view.getUint16(at, true) | (view.getUint8(at + 2) << 16);
      return size(u24(24) + 1, u24(27) + 1);
    }
    return null;
  }
  if (bytes.length >= 4 && bytes[0] === 0xff && bytes[1] === 0xd8) {
    // Segments up to the frame header; the markers without a length carry no size.
    for (let at = 2; at + 9 <= bytes.length;) {
      if (bytes[at] !== 0xff) return null;
      const marker = bytes[at + 1]!;
      if (marker === 0xff) {
        at += 1;
        continue;
      }
      if (marker === 0xd8 || marker === 0x01 || (marker >= 0xd0 && marker <= 0xd7)) {
        at += 2;
        continue;
      }
      const frame = marker >= 0xc0 && marker <= 0xcf && ![0xc4, 0xc8, 0xcc].includes(marker);
      if (frame) return size(view.getUint16(at + 7), view.getUint16(at + 5));
      at += 2 + view.getUint16(at + 2);
    }
  }
  return null;
}
