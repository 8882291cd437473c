// Waiting on the desktop, outside the page: asks a condition again every `everyMs` (100 ms unless
// told) until it holds.
// A bound, not an expectation: a loaded two-core machine can be many times slower than a quiet
// one.

/** Whether `check` held within `timeoutMs`. */
export async function until(
  check: () => boolean | Promise<boolean>,
  timeoutMs = 30_000,
  everyMs = 100,
): Promise<boolean> {
  for (const started = Date.now(); ;) {
    if (await check()) return true;
    if (Date.now() - started > timeoutMs) return false;
    await new Promise((r) => setTimeout(r, everyMs));
  }
}
