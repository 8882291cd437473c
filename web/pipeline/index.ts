// The translation pipeline library as the views use it. Views import from here, not from the
// modules behind it. Everything here is pure: the stores that keep the memory and the glossary
// live in web/stores.

export {
  planUnitLayout,
  planUnits,
  resolveSource,
  translateText,
  type TranslateOptions,
  type TranslationResult,
  type SentenceResult,
} from "./translate";
export { unitJoiner } from "./layout";
export { isWhiteSpace } from "./text-ends";
export { type PipelineUnit } from "./segment";
export { STAGE_ORDER, type RunStatusEvent, type SentenceStage, type CheckingStep } from "./stages";
export { type TranslationEngine } from "./engine";
export { abortError, isAbortError, throwIfAborted, unlessAborted } from "./abort";

export {
  LANGUAGES,
  LANGUAGE_ALIASES,
  UnknownLanguageError,
  bcp47ToFlores,
  floresToBcp47,
  languageByBcp47,
  languageByFlores,
  textIsInScript,
  writesWithoutSpaces,
  type Language,
} from "./languages";
export { detectLanguage } from "./detect";
export { splitSentences } from "./segment";

export { getJudgeEmbedder, setJudgeEmbedder, type JudgeEmbedder } from "./judge";

export { InMemoryTm, tmKey, type TmStore } from "./memory";
export { type GlossaryEntry } from "./glossary-entry";
