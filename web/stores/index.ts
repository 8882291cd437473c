// The page stores as the views use them: the translation memory, the glossary and the history,
// kept in the web view's IndexedDB and shared by every window of the app.

export { IdbTmStore, getTranslationMemory, type TmRecord } from "./memory";
export {
  applyGlossaryChanges,
  clearGlossary,
  deleteGlossaryEntry,
  glossaryForRun,
  glossaryKey,
  listGlossary,
  parseGlossaryKey,
  putGlossaryEntries,
  putGlossaryEntry,
} from "./glossary";
export {
  HISTORY_KEEP_UNPINNED,
  HISTORY_LIST_LIMIT,
  HISTORY_SYNC_LIMIT,
  addHistoryEntry,
  applyHistoryChanges,
  clearUnpinnedHistory,
  deleteHistoryEntry,
  historyIds,
  listHistory,
  listHistoryStrict,
  newHistoryId,
  pruneHistory,
  putHistoryEntry,
  setHistoryPinned,
  type HistoryEntry,
  type NewHistoryEntry,
} from "./history";
export { type GlossaryEntry } from "../pipeline/index";
export { IdbConnection, ensureStore } from "./idb";
export { onStoreChange, type ChangedStore, type StoreChange } from "./changes";
