// The translation pipeline library as the views use it. Views import from here, not from the
// modules behind it.

export {
  translateText,
  type TranslateOptions,
  type TranslationResult,
  type SentenceResult,
} from "./translate";
export { STAGE_ORDER, type RunStatusEvent, type SentenceStage, type CheckingStep } from "./stages";
export { type TranslationEngine } from "./engine";

export {
  LANGUAGES,
  UnknownLanguageError,
  bcp47ToFlores,
  floresToBcp47,
  languageByBcp47,
  languageByFlores,
  type Language,
} from "./languages";
export { detectLanguage } from "./detect";
export { splitSentences } from "./segment";

export { getJudgeEmbedder, setJudgeEmbedder, type JudgeEmbedder } from "./judge";

export { InMemoryTm, getTranslationMemory, tmKey, type TmRecord, type TmStore } from "./memory";
export {
  clearGlossary,
  deleteGlossaryEntry,
  glossaryForRun,
  glossaryKey,
  listGlossary,
  parseGlossaryKey,
  putGlossaryEntry,
  type GlossaryEntry,
} from "./glossary";
