// What the Settings view says about the engine on this machine: how it runs (processor or
// graphics card), how much it takes on disk, and which desktop the page runs on.
import type { EngineStatus } from "../../desktop/commands";

export interface AccelerationFacts {
  value: string;
  detail: string;
}

/** The browser's platform string ("Linux x86_64" in our web view); "" where there is none. */
function browserPlatform(): string {
  return globalThis.navigator?.platform ?? "";
}

/** The engine program's file name, from a path with either kind of separator. */
function engineName(cli: string | null): string {
  if (cli === null) return "the engine";
  return cli.split(/[/\\]/).at(-1) ?? cli;
}

// 99 is what callers pass to mean "put the whole model on the graphics card".
function layerCount(n: number): string {
  return n === 99 ? "every layer" : `${n} layers`;
}

/**
 * How the engine ran at its last start, or null before any start. A GPU start is only reported
 * when the engine program itself started with layers on the graphics card; a CPU-only build that
 * refused them shows as the fall-back.
 */
export function accelerationFacts(
  status: Pick<EngineStatus, "cli" | "lastGpuLayers" | "gpuLayersRequested">,
  platform: string = browserPlatform(),
): AccelerationFacts | null {
  const last = status.lastGpuLayers;
  if (last === null || last === undefined) return null;
  if (last > 0) {
    return {
      value: "GPU — this machine’s graphics card is doing the work",
      detail: `${engineName(status.cli)}, ${layerCount(last)} on the graphics card`,
    };
  }
  const value = "CPU — the processor is doing the work";
  const requested = status.gpuLayersRequested ?? 0;
  if (requested === 0) {
    return {
      value,
      detail: /mac/i.test(platform)
        ? "Turned off on macOS on purpose: the graphics path there gave wrong output when it was measured, so Pelundra uses the processor until that is fixed."
        : "The graphics card was not asked for on this machine.",
    };
  }
  return {
    value,
    detail: `The graphics card was asked for (${layerCount(requested)}) and did not start, so ${engineName(status.cli)} fell back to the processor. A current graphics driver usually fixes this.`,
  };
}

/**
 * A size on disk in decimal units: "1.53 GB" (two decimals) from a billion bytes on, whole
 * megabytes from a million, else whole kilobytes. Halves round up: each division's true half
 * is exactly representable, so Math.round sees it as it is.
 */
export function formatDiskSize(bytes: number): string {
  if (bytes >= 1e9) {
    const hundredths = Math.round(bytes / 1e7);
    return `${Math.floor(hundredths / 100)}.${String(hundredths % 100).padStart(2, "0")} GB`;
  }
  if (bytes >= 1e6) return `${Math.round(bytes / 1e6)} MB`;
  return `${Math.round(bytes / 1000)} kB`;
}

/** The desktop's name for the version line, from the browser's platform string. */
export function platformWord(platform: string = browserPlatform()): string {
  const p = platform.toLowerCase();
  if (p.includes("win")) return "Windows";
  if (p.includes("mac")) return "macOS";
  if (p.includes("linux")) return "Linux";
  return "desktop";
}
