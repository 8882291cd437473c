// The glossary files and the topic dictionaries, as the tabs and the shell use them.

export {
  TOPIC_CATALOG,
  topicById,
  type Topic,
  type TopicRoot,
  type TopicRootMode,
} from "./catalog";
export { GLOSSARY_CSV_HEADER, glossaryToCsv, parseCsv, parseGlossaryCsv } from "./csv";
export { cleanTopicLabel, filterTopicRows, type TopicMintReport } from "./filter";
export { matchPackEntries, topicSuggestions, withForcedTerms, type ForcedTerm } from "./match";
export { mintTopicPack, type MintProgress } from "./mint";
export { topicPackKey, type TopicPack, type TopicPackEntry } from "./pack";
export { IdbTopicPackStore, getTopicPack, saveTopicPack } from "./pack-store";
export { buildTopicQuery, fetchSparql, fetchTopicPage } from "./sparql";
