// Account and proxy errors in words for people.
import { AccountError } from "./client";
import {
  SyncAccountUncheckedError,
  SyncConflictError,
  SyncHttpError,
  UnreadableCopyError,
} from "./sync/errors";

export const FALLBACK_ERROR_TEXT = "Something went wrong. Try again.";

/** Patterns match the whole text, ignoring case; $1 and $2 are the pattern's groups. */
export const ACCOUNT_ERROR_REWORDINGS: readonly (readonly [RegExp, string])[] = [
  [
    /^invalid email or password$/i,
    "That email and password do not match. Check both, or reset your password below.",
  ],
  [
    /^an account with this email already exists$/i,
    "There is already an account with this email. Sign in instead, or reset the password if you have forgotten it.",
  ],
  [/^invalid email$/i, "That does not look like an email address. Check it and try again."],
  [/^password must be at least (\d+) characters$/i, "Your password needs at least $1 characters."],
  [/^password too long$/i, "That password is too long. 512 characters is the limit."],
  [
    /^current password is wrong$/i,
    "That is not your current password. Try again, or sign out and use the reset link.",
  ],
  [/^unauthorized$/i, "You are signed out. Sign in and try again."],
  [/^forbidden$/i, "Your account cannot do that."],
  [/^too many[\s\S]*$/i, "Too many attempts. Wait a minute and try again."],
  [
    /^(login|signup) failed \((\d+)\)$/i,
    "The server did not answer properly (status $2). Try again in a moment.",
  ],
  [
    /^request failed \((\d+)\)$/i,
    "The server did not answer properly (status $1). Try again in a moment.",
  ],
  [
    /^could not load your account$/i,
    "Your account could not be loaded. Reload the page, or sign in again.",
  ],
  [
    /^(failed to fetch|networkerror|load failed)[\s\S]*$/i,
    "The network dropped. Check the connection and try again.",
  ],
  // The request proxy's own failures before any answer: no route, no name, refused, timed out.
  [/^network: [\s\S]*$/i, "Can't reach the account service. Check the connection and try again."],
];

/** The text of an error: its message, or the error itself when it is a string. */
function textOf(error: unknown): string {
  if (typeof error === "string") return error;
  if (typeof error === "object" && error !== null && "message" in error) {
    const m = (error as { message: unknown }).message;
    if (typeof m === "string") return m;
  }
  return "";
}

/**
 * The sentence shown for an account error: a row of the rewording table when one matches the
 * whole trimmed text, else the text with a capital first letter and a full stop.
 */
export function rewordError(error: unknown, fallback = FALLBACK_ERROR_TEXT): string {
  const text = textOf(error).trim();
  if (!text) return fallback;
  for (const [pattern, shown] of ACCOUNT_ERROR_REWORDINGS) {
    const m = pattern.exec(text);
    if (m) return shown.replace("$1", m[1] ?? "").replace("$2", m[2] ?? "");
  }
  const capital = text.charAt(0).toUpperCase() + text.slice(1);
  return /[.!?]$/.test(capital) ? capital : capital + ".";
}

/** An error the sync engine raises for a passphrase that does not open the synced data. */
export interface PassphraseError {
  name: "WrongPassphraseError";
  message: string;
}

function isWrongPassphrase(error: unknown): error is PassphraseError {
  return (
    typeof error === "object" &&
    error !== null &&
    (error as { name?: unknown }).name === "WrongPassphraseError" &&
    typeof (error as { message?: unknown }).message === "string"
  );
}

/** What a failed sync says to people; the technical reason goes to the log. */
export const SYNC_ERROR_TEXTS = {
  signedOut: "You were signed out on the server. Sign in again.",
  siteDown:
    "The site is not answering right now. Your work stays on this device; try again in a few minutes.",
  incomplete: "The site's answer came back incomplete. Try again in a moment.",
  conflict: (dataset: string) =>
    `Another device changed your ${dataset} at the same time. Try again.`,
  diskFull:
    "There is no room left on this computer's disk for what was synced. Free some space and try again.",
} as const;

const nameOf = (error: unknown): unknown =>
  typeof error === "object" && error !== null ? (error as { name?: unknown }).name : undefined;

/** The sentence shown for a failed sync action. */
export function syncErrorText(error: unknown): string {
  if (
    isWrongPassphrase(error) ||
    error instanceof UnreadableCopyError ||
    error instanceof SyncAccountUncheckedError
  ) {
    return error.message;
  }
  if (error instanceof AccountError && error.status === 401) return SYNC_ERROR_TEXTS.signedOut;
  if (error instanceof SyncHttpError) {
    return error.status === 401 ? SYNC_ERROR_TEXTS.signedOut : SYNC_ERROR_TEXTS.siteDown;
  }
  if (error instanceof SyncConflictError) return SYNC_ERROR_TEXTS.conflict(error.dataset);
  // An answer cut short does not parse as JSON; the proxy names a body it could not read.
  const text = textOf(error);
  if (nameOf(error) === "SyntaxError" || /^read: /.test(text)) return SYNC_ERROR_TEXTS.incomplete;
  // The page's storage is full: the browser names the quota, or gives no error at all.
  if (nameOf(error) === "QuotaExceededError" || /^IndexedDB (request|open) failed$/.test(text)) {
    return SYNC_ERROR_TEXTS.diskFull;
  }
  return rewordError(error);
}
