// Native commands reject with a plain string, page code with an Error; views read both the same way.

/** The text of a rejection: its `message` when it has one, else the value as text. */
export function errorMessage(error: unknown): string {
  if (typeof error === "object" && error !== null && "message" in error) {
    const m = (error as { message: unknown }).message;
    if (typeof m === "string") return m;
  }
  return String(error);
}

/**
 * What an error says for the log: the technical `reason` it carries besides the sentence people
 * are shown, when it has one, else its text.
 */
export function errorReason(error: unknown): string {
  if (typeof error === "object" && error !== null && "reason" in error) {
    const r = (error as { reason: unknown }).reason;
    if (typeof r === "string") return r;
  }
  return errorMessage(error);
}
