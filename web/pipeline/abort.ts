// The pages' cancellation convention: a long operation takes an abort signal and, once it is
// set, rejects with the standard "AbortError" DOMException whose message is "aborted". Callers
// recognise it by its name.

/** A new abort error: a DOMException named "AbortError" with the message "aborted". */
export function abortError(): DOMException {
  return new DOMException("aborted", "AbortError");
}

/** Throws `abortError()` when the signal is set; does nothing without a signal. */
export function throwIfAborted(signal: AbortSignal | undefined): void {
  if (signal?.aborted) throw abortError();
}

/** True for an error that reports a cancellation. */
export function isAbortError(error: unknown): boolean {
  return (
    typeof error === "object" &&
    error !== null &&
    (error as { name?: unknown }).name === "AbortError"
  );
}

/**
 * Resolves as `promise` does, or rejects with the abort error as soon as `signal` is set: a call
 * that cannot be cancelled (an engine request) is left to finish unseen and its answer dropped.
 */
export function unlessAborted<T>(promise: Promise<T>, signal: AbortSignal | undefined): Promise<T> {
  if (!signal) return promise;
  throwIfAborted(signal);
  return new Promise<T>((resolve, reject) => {
    const onAbort = () => reject(abortError());
    signal.addEventListener("abort", onAbort, { once: true });
    promise.then(resolve, reject).finally(() => signal.removeEventListener("abort", onAbort));
  });
}
