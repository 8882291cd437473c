// Files dropped on the main window: which tab takes them, and the window-wide drop target.
import { DOC_EXTENSIONS } from "../formats/index";
import type { Tabs, TabName } from "./tabs";

export interface DropRoute {
  view: TabName;
  test: RegExp;
}

const endsWithOneOf = (extensions: readonly string[]) =>
  new RegExp(`\\.(?:${extensions.join("|")})$`, "i");

/** Tried in order; the first whose test matches the file name wins. */
export const DROP_ROUTES: readonly DropRoute[] = [
  { view: "pdf", test: /\.pdf$/i },
  { view: "docs", test: endsWithOneOf(DOC_EXTENSIONS) },
  { view: "pics", test: /\.(?:png|jpe?g|webp|gif|bmp|tiff?)$/i },
  { view: "subs", test: /\.(?:mp4|mkv|mov|webm|avi|mp3|wav|m4a|flac|ogg|aac)$/i },
];

/** The tab that opens a file of this name, or null when none does. */
export function routeForFile(name: string): TabName | null {
  return DROP_ROUTES.find((r) => r.test.test(name))?.view ?? null;
}

/** The Translate tab's error line for a file that no tab opens. */
export function unknownFileText(name: string): string {
  return `Pelundra does not open "${name}". Try a document, a PDF, a picture, or a video or audio file.`;
}

/** Shows the tab (opening its view on first use) and hands it the file when it takes files. */
export function openTabWithFile(tabs: Tabs, view: TabName, file: File): void {
  tabs.showTab(view);
  tabs.controller(view)?.accept?.(file);
}

export interface DropCallbacks {
  onFile(view: TabName, file: File): void;
  onUnknown(name: string): void;
}

/**
 * Makes the whole window a drop target. Every drag event's default is prevented, so a dropped
 * file never navigates the web view away from the page. While files are over the window the
 * body carries `is-dropping`; entering and leaving child elements keeps it.
 */
export function installDropTarget(win: Window, callbacks: DropCallbacks): void {
  const body = () => win.document.body;
  let depth = 0;
  win.addEventListener("dragover", (e) => e.preventDefault());
  win.addEventListener("dragenter", (e) => {
    e.preventDefault();
    depth += 1;
    body().classList.add("is-dropping");
  });
  win.addEventListener("dragleave", () => {
    depth = Math.max(0, depth - 1);
    if (depth === 0) body().classList.remove("is-dropping");
  });
  // The highlight ends with every drop, also one that a view's own drop zone takes and keeps
  // from reaching the window's routing (it stops the drop's propagation).
  win.addEventListener(
    "drop",
    () => {
      depth = 0;
      body().classList.remove("is-dropping");
    },
    { capture: true },
  );
  win.addEventListener("drop", (e) => {
    e.preventDefault();
    const file = e.dataTransfer?.files?.[0];
    if (!file) return;
    const view = routeForFile(file.name);
    if (view) callbacks.onFile(view, file);
    else callbacks.onUnknown(file.name);
  });
}
