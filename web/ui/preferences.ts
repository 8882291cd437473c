// The pages' two preferences: the colour theme and the languages the Translate tab opens with.
import { LANGUAGES } from "../pipeline/index";
import { definePref, parseJsonObject, type PrefStorage } from "./prefs";

export type Theme = "light" | "dark" | "system";

const themePref = definePref<Theme>(
  "pelundra.theme",
  () => "system",
  (raw) => (raw === "light" || raw === "dark" ? raw : undefined),
);

/** The stored theme; anything but "light" or "dark" (or unreadable storage) reads as "system". */
export function storedTheme(storage?: PrefStorage): Theme {
  return themePref.read(storage);
}

/**
 * Shows the theme and stores it. "system" drops `data-theme`, so the styles follow the
 * desktop's colour scheme. A storage failure is ignored.
 */
export function applyTheme(
  theme: Theme,
  root: HTMLElement = document.documentElement,
  storage?: PrefStorage,
): void {
  if (theme === "system") root.removeAttribute("data-theme");
  else root.setAttribute("data-theme", theme);
  themePref.write(theme, storage);
}

/** The launch languages; other keys found in storage travel along so a save keeps them. */
export interface LaunchPrefs {
  defaultSource: string;
  defaultTarget: string;
  [other: string]: unknown;
}

const LANGUAGE_CODES = new Set(LANGUAGES.map((l) => l.flores));

function defaultLaunchPrefs(): LaunchPrefs {
  return {
    defaultSource: "auto",
    defaultTarget: LANGUAGES.find((l) => l.flores !== "eng_Latn")?.flores ?? "eng_Latn",
  };
}

const launchPref = definePref<LaunchPrefs>("pelundra.desktop.prefs", defaultLaunchPrefs, (raw) => {
  const stored = parseJsonObject(raw);
  if (stored === undefined) return undefined;
  const defaults = defaultLaunchPrefs();
  const known = (v: unknown): v is string =>
    typeof v === "string" && (v === "auto" || LANGUAGE_CODES.has(v));
  const source = stored.defaultSource;
  const target = stored.defaultTarget;
  return {
    ...stored,
    defaultSource: known(source) ? source : defaults.defaultSource,
    defaultTarget: known(target) && target !== "auto" ? target : defaults.defaultTarget,
  };
});

/** The stored launch languages, each replaced by its default when it is not a usable code. */
export function loadLaunchPrefs(storage?: PrefStorage): LaunchPrefs {
  return launchPref.read(storage);
}

/** Stores the launch languages with any other keys they carry; a failure is ignored. */
export function saveLaunchPrefs(prefs: LaunchPrefs, storage?: PrefStorage): void {
  launchPref.write(prefs, storage);
}
