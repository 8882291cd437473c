import { describe, expect, it } from "vitest";
import { AccountError } from "./client";
import { SYNC_ERROR_TEXTS, rewordError, syncErrorText } from "./reword";
import {
  SyncAccountUncheckedError,
  SyncConflictError,
  SyncHttpError,
  UnreadableCopyError,
} from "./sync/errors";

describe("rewordError", () => {
  it.each([
    [
      "invalid email or password",
      "That email and password do not match. Check both, or reset your password below.",
    ],
    [
      "An account with this email already exists",
      "There is already an account with this email. Sign in instead, or reset the password if you have forgotten it.",
    ],
    ["invalid email", "That does not look like an email address. Check it and try again."],
    ["password must be at least 10 characters", "Your password needs at least 10 characters."],
    ["password too long", "That password is too long. 512 characters is the limit."],
    [
      "current password is wrong",
      "That is not your current password. Try again, or sign out and use the reset link.",
    ],
    ["UNAUTHORIZED", "You are signed out. Sign in and try again."],
    ["forbidden", "Your account cannot do that."],
    ["too many attempts, slow down", "Too many attempts. Wait a minute and try again."],
    [
      "signup failed (502)",
      "The server did not answer properly (status 502). Try again in a moment.",
    ],
    [
      "login failed (418)",
      "The server did not answer properly (status 418). Try again in a moment.",
    ],
    [
      "request failed (503)",
      "The server did not answer properly (status 503). Try again in a moment.",
    ],
    [
      "could not load your account",
      "Your account could not be loaded. Reload the page, or sign in again.",
    ],
    ["Failed to fetch", "The network dropped. Check the connection and try again."],
    ["NetworkError when attempting", "The network dropped. Check the connection and try again."],
    ["load failed", "The network dropped. Check the connection and try again."],
    // No row: a capital letter and a full stop, unless the text already ends a sentence.
    [
      "the server did not return a session for this app",
      "The server did not return a session for this app.",
    ],
    [
      "refused: http://evil.test/api is not the Pelundra site",
      "Refused: http://evil.test/api is not the Pelundra site.",
    ],
    [
      "network: Couldn't connect to server",
      "Can't reach the account service. Check the connection and try again.",
    ],
    [
      "network: Could not resolve host: pelundra.invalid",
      "Can't reach the account service. Check the connection and try again.",
    ],
    ["read: Connection reset by peer", "Read: Connection reset by peer."],
    ["Already done!", "Already done!"],
    ["  really?  ", "Really?"],
    // Rows match the whole text only.
    ["invalid email or password, twice", "Invalid email or password, twice."],
    ["", "Something went wrong. Try again."],
    ["   ", "Something went wrong. Try again."],
  ])("%j → %j", (text, shown) => {
    expect(rewordError(text)).toBe(shown);
  });

  it("reads an error's message and falls back for anything without text", () => {
    expect(rewordError(new AccountError(401, "invalid email or password"))).toMatch(/^That email/);
    expect(rewordError(new Error("boom"))).toBe("Boom.");
    expect(rewordError(42)).toBe("Something went wrong. Try again.");
    expect(rewordError(null, "Nope.")).toBe("Nope.");
  });
});

describe("syncErrorText", () => {
  it.each([
    [
      Object.assign(new Error("That passphrase does not open the synced data."), {
        name: "WrongPassphraseError",
      }),
      "That passphrase does not open the synced data.",
    ],
    [new AccountError(401, "unauthorized"), "You were signed out on the server. Sign in again."],
    [
      new UnreadableCopyError("glossary", [], ["glossary", "history"]),
      "Sync is on, but the glossary copy on the server could not be read with this passphrase: it was written with another one, or it is damaged. Your glossary and history are not synced.",
    ],
    [new AccountError(403, "forbidden"), "Your account cannot do that."],
    ["network: timed out", "Can't reach the account service. Check the connection and try again."],
    [new SyncHttpError("GET", "glossary", 500), SYNC_ERROR_TEXTS.siteDown],
    [new SyncHttpError("PUT", "history", 502), SYNC_ERROR_TEXTS.siteDown],
    [new SyncHttpError("GET", "history", 401), SYNC_ERROR_TEXTS.signedOut],
    // WebKit's words for JSON cut short.
    [
      Object.assign(new Error("The string did not match the expected pattern."), {
        name: "SyntaxError",
      }),
      SYNC_ERROR_TEXTS.incomplete,
    ],
    ["read: transfer closed with 120 bytes remaining to read", SYNC_ERROR_TEXTS.incomplete],
    [
      new SyncConflictError("glossary"),
      "Another device changed your glossary at the same time. Try again.",
    ],
    [new Error("IndexedDB request failed"), SYNC_ERROR_TEXTS.diskFull],
    [Object.assign(new Error("quota"), { name: "QuotaExceededError" }), SYNC_ERROR_TEXTS.diskFull],
    [new SyncAccountUncheckedError(), new SyncAccountUncheckedError().message],
  ])("%s", (error, shown) => {
    expect(syncErrorText(error)).toBe(shown);
  });
});
