// Stop means stop at once: a call that cannot be cancelled (an engine request, the PDF library
// opening a large file) is left to finish in the background and its answer is dropped.
import { abortError, throwIfAborted } from "../pipeline/index";

/** Resolves as `promise` does, or rejects with the abort error as soon as `signal` is set. */
export function unlessAborted<T>(promise: Promise<T>, signal: AbortSignal | undefined): Promise<T> {
  if (!signal) return promise;
  throwIfAborted(signal);
  return new Promise<T>((resolve, reject) => {
    const onAbort = () => reject(abortError());
    signal.addEventListener("abort", onAbort, { once: true });
    promise.then(resolve, reject).finally(() => signal.removeEventListener("abort", onAbort));
  });
}
