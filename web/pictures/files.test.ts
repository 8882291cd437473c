import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { declaredPictureSize, isUnopenablePicture, pictureExtension } from "./files";

const FIXTURES = join(import.meta.dirname, "../../tests/support/fixtures");

describe("which files are pictures", () => {
  it.each([
    ["Photo.JPG", "jpg", false],
    ["scan.tiff", "tiff", false],
    ["archive.tar.png", "png", false],
    ["photo", null, false],
    ["photo.", null, false],
    ["notes.txt", null, false],
    ["png", null, false],
    ["IMG_1.HEIC", null, true],
    ["holiday.heif", null, true],
    ["raw.DNG", null, true],
    ["design.psd", null, true],
    ["heic.jpg", "jpg", false],
  ])("%j: extension %j, unopenable %s", (name, extension, unopenable) => {
    expect(pictureExtension(name)).toBe(extension);
    expect(isUnopenablePicture(name)).toBe(unopenable);
  });
});

describe("the size a picture file declares", () => {
  // ImageMagick's files, and the size ImageMagick's identify gives for each.
  it.each([
    ["ocr/two_lines.png", 360, 100],
    ["ocr/grey16.png", 360, 100],
    ["ocr/two_lines.gif", 360, 100],
    ["ocr/two_lines_v3.bmp", 250, 76],
    ["ocr/two_lines_v5.bmp", 250, 76],
    ["ocr/two_lines.webp", 360, 100], // lossy
    ["ocr/animated.webp", 360, 100], // extended header
    ["ocr/two_lines.jpg", 360, 100],
    ["ocr/two_lines_cmyk.jpg", 360, 100],
    ["ocr/two_lines_exif6.jpg", 100, 360], // as stored, before its turn
    ["ocr-large/huge_two_lines.png", 10000, 10000],
  ])("%s: %i × %i", (file, width, height) => {
    const head = readFileSync(join(FIXTURES, file)).subarray(0, 65536);
    expect(declaredPictureSize(new Uint8Array(head))).toEqual({ width, height });
  });

  it("reads a lossless WebP, and nothing from a TIFF or a cut header", () => {
    const dir = mkdtempSync(join(tmpdir(), "pelundra-webp-"));
    try {
      const lossless = join(dir, "lossless.webp");
      execFileSync("convert", [
        join(FIXTURES, "ocr/two_lines.png"),
        ...["-define", "webp:lossless=true", lossless],
      ]);
      expect(declaredPictureSize(new Uint8Array(readFileSync(lossless)))).toEqual({
        width: 360,
        height: 100,
      });
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
    const tiff = readFileSync(join(FIXTURES, "ocr/two_lines.tiff"));
    expect(declaredPictureSize(new Uint8Array(tiff))).toBeNull();
    const png = readFileSync(join(FIXTURES, "ocr/two_lines.png"));
    expect(declaredPictureSize(new Uint8Array(png.subarray(0, 20)))).toBeNull();
    expect(declaredPictureSize(new Uint8Array())).toBeNull();
  });
});
