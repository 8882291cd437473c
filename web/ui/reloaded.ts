// A page that its window loaded again after the page's web process ended (a crash, the memory
// limit, a kill): the window marks the address, and the page says so in one line.

export const RELOADED_TEXT = "The window stopped unexpectedly and was reloaded.";

/** Whether the page's address (its query, `location.search`) carries the window's mark. */
export function wasReloaded(search: string): boolean {
  return new URLSearchParams(search).has("reloaded");
}
