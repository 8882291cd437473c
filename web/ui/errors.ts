// Native commands reject with a plain string, page code with an Error; views read both the same way.

/** The text of a rejection: its `message` when it has one, else the value as text. */
export function errorMessage(error: unknown): string {
  if (typeof error === "object" && error !== null && "message" in error) {
    const m = (error as { message: unknown }).message;
    if (typeof m === "string") return m;
  }
  return String(error);
}
