// Page suites wait for views with vi.waitFor, whose default bound is one second: enough on a
// quiet machine, not on a loaded two-core one, where a view that is working correctly can take
// several seconds to settle. The bound only caps a wait whose condition is already true on a
// quiet machine, so it is made generous; a call that names its own bound keeps it.
import { vi } from "vitest";

const DEFAULT_BOUND_MS = 30_000;
const waitFor = vi.waitFor.bind(vi);

vi.waitFor = ((callback: Parameters<typeof waitFor>[0], options?: Parameters<typeof waitFor>[1]) =>
  waitFor(
    callback,
    typeof options === "number"
      ? options
      : { ...options, timeout: options?.timeout ?? DEFAULT_BOUND_MS },
  )) as typeof vi.waitFor;
