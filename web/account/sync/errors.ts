// The sync's errors, with the texts the account panel shows.

export class WrongPassphraseError extends Error {
  override readonly name = "WrongPassphraseError";
  constructor() {
    super("wrong passphrase — this data was encrypted with a different passphrase");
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

export class SyncConflictError extends Error {
  override readonly name = "SyncConflictError";
  constructor(dataset: string) {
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
