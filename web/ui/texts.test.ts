import { describe, expect, it } from "vitest";
import { installPitch, megabytesText, packSizes, versionLine } from "./texts";

describe("sizes in decimal units", () => {
  it.each([
    [0, "0 MB"],
    [124_835_104, "125 MB"],
    [499_999, "0 MB"],
    [500_000, "1 MB"],
    [999_499_999, "999 MB"],
    // 999.6 MB rounds to 1000 whole megabytes, which already reads in gigabytes.
    [999_600_000, "1.0 GB"],
    [1_405_763_008, "1.4 GB"],
    // A half tenth rounds up: 1150 MB is 1.2 GB, where a binary toFixed(1) of 1.15 gives 1.1.
    [1_150_000_000, "1.2 GB"],
    [1_149_499_999, "1.1 GB"],
    [12_340_000_000, "12.3 GB"],
  ])("%d bytes read %s", (bytes, want) => {
    expect(megabytesText(bytes)).toBe(want);
  });

  it("names the pack, its checker and their sum", () => {
    expect(packSizes(1405763008, 124835104)).toEqual({
      total: "1.5 GB",
      pack: "1.4 GB",
      checker: "125 MB",
    });
  });
});

describe("product texts", () => {
  it("builds the install pitch from the sizes", () => {
    const pitch = installPitch("machine", { total: "2.0 GB", pack: "1.8 GB", checker: "200 MB" });
    expect(pitch.size).toBe(
      "A one-time download of about 2.0 GB — the language pack (1.8 GB) and its checker (200 MB).",
    );
    expect(pitch.after.endsWith("it works offline.")).toBe(true);
  });

  it.each([
    ["0.1.0", "Pelundra 0.1.0 · Linux · 3bd567d90"],
    [null, "Pelundra · Linux · 3bd567d90"],
  ])("writes the version line for version %s", (version, want) => {
    expect(versionLine(version, "Linux", "3bd567d90")).toBe(want);
  });
});
