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
