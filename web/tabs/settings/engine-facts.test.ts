import { describe, expect, it } from "vitest";
import { accelerationFacts, formatDiskSize, platformWord } from "./engine-facts";

describe("sizes on disk", () => {
  it.each([
    [0, "0 kB"],
    [499, "0 kB"],
    [500, "1 kB"],
    [999_999, "1000 kB"],
    [1_000_000, "1 MB"],
    [2_500_000, "3 MB"],
    [999_499_999, "999 MB"],
    [999_999_999, "1000 MB"],
    [1_000_000_000, "1.00 GB"],
    [1_530_598_112, "1.53 GB"],
    // A half hundredth rounds up, where a binary toFixed(2) of 1.005 gives "1.00".
    [1_005_000_000, "1.01 GB"],
    [1_004_999_999, "1.00 GB"],
    [12_345_678_901, "12.35 GB"],
  ])("%d bytes read %s", (bytes, want) => {
    expect(formatDiskSize(bytes)).toBe(want);
  });
});

describe("acceleration facts", () => {
  const status = (
    lastGpuLayers: number | null,
    gpuLayersRequested = 0,
    cli: string | null = "/e/pelundra-engine",
  ) => ({
    cli,
    lastGpuLayers,
    gpuLayersRequested,
  });
  const CPU = "CPU — the processor is doing the work";

  it.each([
    [
      "the whole model on the graphics card",
      status(99),
      "Linux x86_64",
      "GPU — this machine’s graphics card is doing the work",
      "pelundra-engine, every layer on the graphics card",
    ],
    [
      "some layers, a Windows path",
      status(20, 20, "C:\\Pelundra\\engine\\vesko-translate.exe"),
      "Win32",
      "GPU — this machine’s graphics card is doing the work",
      "vesko-translate.exe, 20 layers on the graphics card",
    ],
    [
      "the CPU, nothing asked for",
      status(0),
      "Linux x86_64",
      CPU,
      "The graphics card was not asked for on this machine.",
    ],
    [
      "the CPU on a Mac",
      status(0),
      "MacIntel",
      CPU,
      "Turned off on macOS on purpose: the graphics path there gave wrong output when it was measured, so Pelundra uses the processor until that is fixed.",
    ],
    [
      "a refused GPU start, no program found",
      status(0, 20, null),
      "Linux x86_64",
      CPU,
      "The graphics card was asked for (20 layers) and did not start, so the engine fell back to the processor. A current graphics driver usually fixes this.",
    ],
    [
      "a refused GPU start asking for every layer",
      status(0, 99),
      "Linux x86_64",
      CPU,
      "The graphics card was asked for (every layer) and did not start, so pelundra-engine fell back to the processor. A current graphics driver usually fixes this.",
    ],
  ])("names %s", (_, s, platform, value, detail) => {
    expect(accelerationFacts(s, platform)).toEqual({ value, detail });
  });

  it("says nothing before the engine first started", () => {
    expect(accelerationFacts(status(null, 20), "Linux x86_64")).toBeNull();
  });
});

describe("the platform word", () => {
  it.each([
    ["Linux x86_64", "Linux"],
    ["Win32", "Windows"],
    ["MacIntel", "macOS"],
    ["FreeBSD amd64", "desktop"],
    ["", "desktop"],
  ])("%j reads %s", (platform, want) => {
    expect(platformWord(platform)).toBe(want);
  });
});
