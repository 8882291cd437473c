// The topic dictionaries as the Translate tab calls them.

import type { TopicHooks } from "./topics";
import { renderTopicChips } from "./topic-chips";
import { topicSuggestions, withForcedTerms } from "../../glossary/match";
import { isTopicPack } from "../../glossary/pack";
import { getTopicPack } from "../../glossary/pack-store";
import { mountTopicPicker } from "./topic-picker";

export const pageTopicHooks: TopicHooks = {
  mountTopicPicker: (options) => mountTopicPicker(options),
  withForcedTerms,
  getTopicPack: (topic, source, target) => getTopicPack(topic, source, target),
  topicSuggestions: (text, pack, glossary) =>
    topicSuggestions(text, isTopicPack(pack) ? pack : null, glossary),
  renderTopicChips,
};
