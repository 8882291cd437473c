// The sync's errors, with the texts the account panel shows.

export class WrongPassphraseError extends Error {
  override readonly name = "WrongPassphraseError";
  constructor() {
    super("wrong passphrase — this data was encrypted with a different passphrase");
  }
}

const listOf = (datasets: readonly string[]) => datasets.join(" and ");

/**
 * One server copy does not open with a key that opened another one (the passphrase checked out):
 * that copy was written with another passphrase, or damaged. Sync stays on; the datasets synced
 * before it in the same run keep their new state, the rest are not synced.
 */
export class UnreadableCopyError extends Error {
  override readonly name = "UnreadableCopyError";
  constructor(
    readonly dataset: string,
    readonly synced: readonly string[],
    readonly notSynced: readonly string[],
  ) {
    const done =
      synced.length > 0
        ? `Your ${listOf(synced)} ${synced.length === 1 ? "is" : "are"} synced; your ${listOf(notSynced)} ${notSynced.length === 1 ? "is" : "are"} not.`
        : `Your ${listOf(notSynced)} ${notSynced.length === 1 ? "is" : "are"} not synced.`;
    super(
      `Sync is on, but the ${dataset} copy on the server could not be read with this passphrase: it was written with another one, or it is damaged. ${done}`,
    );
  }
}

export class SyncLockedError extends Error {
  override readonly name = "SyncLockedError";
  constructor() {
    super("sync is locked on this device — enter the passphrase to unlock");
  }
}

export class SyncForeignAccountError extends Error {
  override readonly name = "SyncForeignAccountError";
  constructor() {
    super(
      "sync on this device belongs to a different account - sign in as that account, or turn sync off here to start fresh",
    );
  }
}

/**
 * The site could not tell who is signed in (the account check failed): this device's data may
 * belong to another account, so nothing is synced until it can.
 */
export class SyncAccountUncheckedError extends Error {
  override readonly name = "SyncAccountUncheckedError";
  constructor() {
    super(
      "Your account could not be checked with the site just now, so nothing was synced. Try again later.",
    );
  }
}

export class SyncConflictError extends Error {
  override readonly name = "SyncConflictError";
  constructor(readonly dataset: string) {
    super(`sync conflict on "${dataset}" persisted after retry — will converge next sync`);
  }
}

export class SyncHttpError extends Error {
  override readonly name = "SyncHttpError";
  constructor(
    method: "GET" | "PUT",
    dataset: string,
    readonly status: number,
  ) {
    super(`${method} /api/sync/${dataset} → ${status}`);
  }
}

export const NOT_ENABLED = "sync is not enabled";
