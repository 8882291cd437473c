// The page stores as the views use them: the translation memory and the glossary, kept in the
// web view's IndexedDB and shared by every window of the app.

export { IdbTmStore, getTranslationMemory, type TmRecord } from "./memory";
export {
  clearGlossary,
  deleteGlossaryEntry,
  glossaryForRun,
  glossaryKey,
  listGlossary,
  parseGlossaryKey,
  putGlossaryEntry,
} from "./glossary";
export { type GlossaryEntry } from "../pipeline/index";
