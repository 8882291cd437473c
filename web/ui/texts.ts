// The product's own wording that more than one screen shows: the install pitch and its sizes,
// the privacy line, the speak button's labels, the help links and the version line.

/** The engine builds that exist, named as the install screen lists them. */
export const ENGINE_PLATFORMS = ["win-x64", "linux-x64", "macos-arm64", "macos-x64"] as const;

export const SPEAK_LABELS = {
  ariaSpeak: "Speak this translation aloud",
  ariaStop: "Stop speaking",
  titleSpeak: "Speak (system voice)",
  titleStop: "Stop speaking",
} as const;

export const PRIVACY_TOOLTIP =
  "Every translation runs on this device — nothing you translate is sent anywhere.";

export const privacyText =
  "Translation runs on this machine. Your text, files and pictures are never sent anywhere — the only downloads are the language pack and its checker, once, and the only uploads are ones you start yourself.";

/** The maker's site (the account's origin too); help pages open from it in the system browser. */
import { SITE_ORIGIN } from "../account/site";
export { SITE_ORIGIN };

/** The build the version line names. */
export const BUILD_ID = "3bd567d90";

export interface HelpLink {
  label: string;
  url: string;
  note: string;
}

export const HELP_LINKS: readonly HelpLink[] = [
  ["Guide — how it works", "/docs", "Language packs, privacy, every tool."],
  [
    "When something goes wrong",
    "/docs/troubleshooting",
    "The failures people hit and the one fix for each.",
  ],
  ["What’s new", "/changelog", "Every release, including what was broken."],
  ["Support", "/support", "Write to us; the message you saw is the most useful thing to paste."],
  ["Privacy", "/privacy", "The binding statement of what never reaches us."],
].map(([label, path, note]) => ({ label: label!, url: SITE_ORIGIN + path!, note: note! }));

/**
 * A byte count in decimal units: whole megabytes (halves rounded up), or from 1000 MB on,
 * gigabytes with one decimal taken from those whole megabytes ("1.0 GB" for 999.6 MB).
 * Integer arithmetic, so a half tenth always rounds up, whatever its binary value.
 */
export function megabytesText(bytes: number): string {
  const mb = Math.floor(bytes / 1_000_000 + 0.5);
  if (mb < 1000) return `${mb} MB`;
  const tenths = Math.floor((mb + 50) / 100);
  return `${Math.floor(tenths / 10)}.${tenths % 10} GB`;
}

export interface PackSizes {
  total: string;
  pack: string;
  checker: string;
}

/** The size labels of the language pack, its checker and both together. */
export function packSizes(modelBytes: number, checkerBytes: number): PackSizes {
  return {
    total: megabytesText(modelBytes + checkerBytes),
    pack: megabytesText(modelBytes),
    checker: megabytesText(checkerBytes),
  };
}

export interface InstallPitch {
  title: string;
  size: string;
  after: string;
  during: string;
  button: string;
}

/** The first-run screen's texts. `device` names the machine; every caller passes "machine". */
export function installPitch(_device: string, sizes: PackSizes): InstallPitch {
  return {
    title: "Pelundra needs its on-device language pack",
    size: `A one-time download of about ${sizes.total} — the language pack (${sizes.pack}) and its checker (${sizes.checker}).`,
    after:
      "After it, every translation runs on this machine — nothing you translate leaves it, it works offline.",
    during: "Cancel keeps what is downloaded, and Download picks up where it stopped.",
    button: "Download & install",
  };
}

/**
 * The first-run screen's texts when the language pack is already on this machine: what is left
 * is the engine program, and the checker when it is missing too (`checker` null: it is here).
 * Neither is kept part-way by a cancel, so nothing is said of picking up where it stopped.
 */
export function engineInstallPitch(engineBytes: number, checkerBytes: number | null): InstallPitch {
  const engine = megabytesText(engineBytes);
  const what =
    checkerBytes === null
      ? `about ${engine} — the translation engine program`
      : `about ${megabytesText(engineBytes + checkerBytes)} — the translation engine program (${engine}) and the checker (${megabytesText(checkerBytes)})`;
  return {
    title: "Pelundra needs its translation engine",
    size: `The language pack is already on this machine; what is left is ${what}.`,
    after:
      "After it, every translation runs on this machine — nothing you translate leaves it, it works offline.",
    during: "",
    button: "Download & install",
  };
}

/** "Pelundra 0.1.0 · Linux · <build>", or without the number when the version is unknown. */
export function versionLine(version: string | null, platformWord: string, buildId: string): string {
  return `${version === null ? "Pelundra" : `Pelundra ${version}`} · ${platformWord} · ${buildId}`;
}
