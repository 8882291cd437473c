import { describe, expect, it } from "vitest";
import {
  fileSizeText,
  AUTOMATION_MEDIA_LIMIT_KEY,
  MEDIA_SIZE_LIMIT,
  mediaSizeLimit,
  sizeLimitFor,
  tooLargeText,
} from "./size-limits";

const storage = (value: string | null) => ({
  getItem: (key: string) => (key === AUTOMATION_MEDIA_LIMIT_KEY ? value : null),
});

describe("the media size limit", () => {
  it.each([
    ["a driven page's own limit", "1048576", true, 1_048_576],
    ["the built-in one for a page nobody drives", "1048576", false, MEDIA_SIZE_LIMIT],
    ["the built-in one for a limit that is not a size", "lots", true, MEDIA_SIZE_LIMIT],
    ["the built-in one without a limit set", null, true, MEDIA_SIZE_LIMIT],
  ])("is %s", (_name, stored, driven, limit) => {
    expect(mediaSizeLimit(storage(stored), driven)).toBe(limit);
  });

  it("holds for audio and video by their names, and is told like the documents' limits", () => {
    expect(sizeLimitFor("Talk.MP4")).toBe(MEDIA_SIZE_LIMIT);
    expect(sizeLimitFor("song.flac")).toBe(MEDIA_SIZE_LIMIT);
    expect(sizeLimitFor("talk.mp4.zip")).toBeNull();
    expect(tooLargeText("talk.mp4", MEDIA_SIZE_LIMIT + 1)).toBe(
      '"talk.mp4" is 1024.1 MB: too large to translate here. An audio or video file can be at most 1024 MB; split it into smaller files.',
    );
  });
});

describe("a file's size in a hint", () => {
  it.each([
    [0, "0 bytes"],
    [1, "1 byte"],
    [51, "51 bytes"],
    [1023, "1023 bytes"],
    [1024, "1.0 KB"],
    [2560, "2.5 KB"],
    [1024 * 1024 - 1, "1.0 MB"],
    [5.25 * 1024 * 1024, "5.3 MB"],
  ])("%i bytes read as %s", (bytes, text) => {
    expect(fileSizeText(bytes)).toBe(text);
  });
});
