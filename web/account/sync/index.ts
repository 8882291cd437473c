// End-to-end encrypted sync of the glossary and the history.
export { glossarySyncAdapter, historySyncAdapter, type SyncAdapter } from "./adapters";
export {
  SYNC_DATASETS,
  SEEN_KEY_PREFIX,
  SyncEngine,
  type SyncConfig,
  type SyncStatus,
} from "./engine";
export {
  SyncAccountUncheckedError,
  SyncConflictError,
  SyncForeignAccountError,
  SyncHttpError,
  SyncLockedError,
  WrongPassphraseError,
} from "./errors";
export { CHANGE_SYNC_DELAY_MS, installChangeSync } from "./changes";
export { installFocusSync } from "./focus";
export { IdbSyncKeyStore, type SyncKeyStore } from "./keyStore";
export { installLocalLog } from "./local-log";
export { mergeDatasets, type SyncDataset } from "./merge";
export { passphraseStrength, type PassphraseStrength } from "./strength";
