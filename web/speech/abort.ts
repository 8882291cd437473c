// The pages' cancellation convention: a long operation takes an AbortSignal and, once it is
// aborted, rejects with an error named "AbortError" whose message is "aborted".

/** A DOMException named "AbortError" (message "aborted" unless another is given). */
export function makeAbortError(message = "aborted"): DOMException {
  return new DOMException(message, "AbortError");
}

/** Throws `makeAbortError()` when the signal has been aborted; does nothing without a signal. */
export function throwIfAborted(signal: AbortSignal | null | undefined): void {
  if (signal?.aborted) throw makeAbortError();
}

/** Whether an error is the abort error of this convention (recognised by its name). */
export function isAbortError(error: unknown): boolean {
  return (
    typeof error === "object" &&
    error !== null &&
    (error as { name?: unknown }).name === "AbortError"
  );
}
