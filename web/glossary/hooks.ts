// The topic dictionaries as the Translate tab calls them.

import type { TopicHooks } from "../shell/translate-topics";
import { renderTopicChips } from "./chips";
import { topicSuggestions, withForcedTerms } from "./match";
import { isTopicPack } from "./pack";
import { getTopicPack } from "./pack-store";
import { mountTopicPicker } from "./picker";

export const pageTopicHooks: TopicHooks = {
  mountTopicPicker: (options) => mountTopicPicker(options),
  withForcedTerms,
  getTopicPack: (topic, source, target) => getTopicPack(topic, source, target),
  topicSuggestions: (text, pack, glossary) =>
    topicSuggestions(text, isTopicPack(pack) ? pack : null, glossary),
  renderTopicChips,
};
