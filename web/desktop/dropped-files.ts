// Files the desktop layer handed over (dropped on a window, or a chosen folder's): each is read
// once from our own scheme at the address it was given.
import type { DroppedFile } from "./commands";

/**
 * Reads a file the desktop layer handed over, from the one-time address it gave. Rejects with an
 * Error naming the file when the address answers anything but its bytes (it was read already, or
 * the file went away).
 */
export async function readDroppedFile(
  dropped: DroppedFile,
  get: (url: string) => Promise<Response> = (url) => fetch(url),
): Promise<File> {
  const response = await get(dropped.url);
  if (!response.ok) {
    throw new Error(
      `could not read "${dropped.name}": ${response.status} ${await response.text()}`,
    );
  }
  return new File([await response.blob()], dropped.name, { type: dropped.type });
}
