import { describe, expect, it } from "vitest";
import { isUnopenablePicture, pictureExtension } from "./files";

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
