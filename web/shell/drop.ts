// Files dropped on the main window: which tab takes them, and the window-wide drop target.
import type { DroppedFile, FileDrop, FolderFiles } from "../desktop/commands";
import { DOC_EXTENSIONS } from "../formats/index";
import { PICTURE_EXTENSIONS } from "../pictures/files";
import { MEDIA_EXTENSIONS, isTooLarge, TOO_LARGE_DROP, type TooLargeDrop } from "../ui/size-limits";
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
  { view: "pics", test: endsWithOneOf(PICTURE_EXTENSIONS) },
  { view: "subs", test: endsWithOneOf(MEDIA_EXTENSIONS) },
];

/** Tabs that take, while they show, files that go elsewhere otherwise: Dub takes audio and video. */
const WHILE_SHOWN: readonly DropRoute[] = [{ view: "dub", test: endsWithOneOf(MEDIA_EXTENSIONS) }];

/**
 * The tab that opens a file of this name, or null when none does: the tab that shows when it
 * takes the file, else the first route whose test matches.
 */
export function routeForFile(name: string, shown: TabName | null = null): TabName | null {
  if (WHILE_SHOWN.some((r) => r.view === shown && r.test.test(name))) return shown;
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
  /** The tab on the screen when the file is dropped. */
  shownTab?(): TabName | null;
  onFile(view: TabName, file: File): void;
  /**
   * A handed-over file of a kind `view` opens but too large for it: it is not read, so that a
   * file of gigabytes never comes into the page's memory.
   */
  onTooLarge?(view: TabName, name: string, size: number): void;
  onUnknown(name: string): void;
  /**
   * A file of a kind a tab opens was dropped, wherever it landed (a view's own drop zone
   * included): what an earlier drop of an unknown kind said no longer holds.
   */
  onOpenable?(): void;
  /** A folder from another application: its files, handed over and not read yet. */
  onFolder?(folder: FolderFiles): void;
}

/**
 * Files from other applications that the desktop layer takes from the window's drops itself:
 * the web view keeps them from the page's drop event.
 */
export interface DropHandOver {
  /** Calls `handler` with each drop the desktop layer took. */
  listen(handler: (drop: FileDrop) => void): void;
  /** The handed-over file's bytes as a File; rejects when they cannot be read. */
  read(file: DroppedFile): Promise<File>;
  log(...args: unknown[]): void;
}

export { readDroppedFile } from "../desktop/dropped-files";

/**
 * Makes the whole window a drop target. Every drag event's default is prevented, so a dropped
 * file never navigates the web view away from the page. While files are over the window the
 * body carries `is-dropping`; entering and leaving child elements keeps it.
 *
 * A drop the desktop layer took (`handOver`) becomes the page's own drop: the first file is read
 * and dropped where the pointer was, so a view's drop zone under it takes it as it takes any drop,
 * and the window's routing takes it elsewhere. Only the first file is read, as only the first is
 * used; reading the others would bring whole videos into memory for nothing.
 */
export function installDropTarget(
  win: Window,
  callbacks: DropCallbacks,
  handOver?: DropHandOver,
): void {
  const body = () => win.document.body;
  const route = (name: string) => routeForFile(name, callbacks.shownTab?.() ?? null);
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
    (e) => {
      depth = 0;
      body().classList.remove("is-dropping");
      const file = e.dataTransfer?.files?.[0];
      if (file && route(file.name) !== null) callbacks.onOpenable?.();
    },
    { capture: true },
  );
  win.addEventListener("drop", (e) => {
    e.preventDefault();
    const file = e.dataTransfer?.files?.[0];
    if (!file) return;
    const view = route(file.name);
    if (view) callbacks.onFile(view, file);
    else callbacks.onUnknown(file.name);
  });
  // A drop that comes while an earlier one is still being read supersedes it.
  let latest = 0;
  handOver?.listen((drop) => {
    depth = 0;
    body().classList.remove("is-dropping");
    if (drop.left !== undefined) {
      ++latest;
      callbacks.onFolder?.({ files: drop.files, left: drop.left });
      return;
    }
    const first = drop.files[0];
    if (!first) return;
    const mine = ++latest;
    const view = route(first.name);
    if (view && callbacks.onTooLarge && isTooLarge(first.name, first.size)) {
      callbacks.onOpenable?.();
      const doc = win.document;
      const refused = new CustomEvent<TooLargeDrop>(TOO_LARGE_DROP, {
        bubbles: true,
        cancelable: true,
        detail: { name: first.name, size: first.size },
      });
      const target = doc.elementFromPoint(drop.x, drop.y) ?? doc.body;
      if (target.dispatchEvent(refused)) callbacks.onTooLarge(view, first.name, first.size);
      return;
    }
    handOver.read(first).then(
      (file) => {
        if (mine !== latest) return;
        const data = new DataTransfer();
        data.items.add(file);
        const doc = win.document;
        const target = doc.elementFromPoint(drop.x, drop.y) ?? doc.body;
        target.dispatchEvent(
          new DragEvent("drop", {
            bubbles: true,
            cancelable: true,
            composed: true,
            clientX: drop.x,
            clientY: drop.y,
            dataTransfer: data,
          }),
        );
      },
      (e: unknown) => handOver.log("[drop] dropped file unreadable:", e),
    );
  });
}
