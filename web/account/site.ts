// The maker's site: the one origin that account and sync requests go to, and that the help
// links open. A build may name another origin (VITE_PELUNDRA_SITE_ORIGIN, for a staging site or
// the tests' stub); the native proxy refuses every request outside its own origin anyway.

const BUILT_IN = "https://pelundra.app";

/** The site origin, with no trailing slash. */
export const SITE_ORIGIN: string =
  (import.meta.env?.VITE_PELUNDRA_SITE_ORIGIN as string | undefined) || BUILT_IN;

/**
 * Local-storage key through which a WebDriver session points the account at its stub site.
 * Read only while the page is driven by automation (`navigator.webdriver`), and only useful
 * when the native proxy was started with the same origin, so a user's page never changes site.
 */
export const AUTOMATION_ORIGIN_KEY = "pelundra.automation.siteOrigin";

/** The origin the account and sync requests use on this page. */
export function accountOrigin(
  storage: Pick<Storage, "getItem"> | undefined = globalThis.localStorage,
  driven: boolean = globalThis.navigator?.webdriver === true,
): string {
  if (!driven) return SITE_ORIGIN;
  try {
    return storage?.getItem(AUTOMATION_ORIGIN_KEY) || SITE_ORIGIN;
  } catch {
    return SITE_ORIGIN;
  }
}

/** The name this app gives the site in `x-pelundra-client`, from the browser's platform. */
export function clientName(platform: string = globalThis.navigator?.platform ?? ""): string {
  const p = platform.toLowerCase();
  return "desktop-" + (p.includes("win") ? "windows" : p.includes("mac") ? "macos" : "linux");
}
