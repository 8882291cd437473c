// The suggestion chips under a translation: a dictionary term found in the text, to force into
// this translation only ("Use here") or to keep in the glossary ("Always").

import { append, el } from "../../ui/dom";
import type { TopicPackEntry } from "../../glossary/pack";

export interface TopicChipActions {
  onUseHere(entry: TopicPackEntry): void;
  onAlways(entry: TopicPackEntry): Promise<void>;
}

const USE_HERE_TITLE =
  "Enforce this term in the current translation only (all its occurrences). Nothing is saved.";
const ALWAYS_TITLE =
  "Add to your glossary for this language pair — applied verbatim from now on (Glossary tab manages it).";

function chip(topicLabel: string, entry: TopicPackEntry, actions: TopicChipActions): HTMLElement {
  const title = entry.sub ? `${topicLabel} dictionary · ${entry.sub}` : null;
  const useHere = el("button", { type: "button", title: USE_HERE_TITLE }, "Use here");
  const always = el("button", { type: "button", title: ALWAYS_TITLE }, "Always");
  const node = el(
    "span",
    { class: "topic-chip", title },
    `${entry.term} → ${entry.translation} `,
    useHere,
    always,
  );
  useHere.addEventListener("click", () => {
    useHere.replaceWith("✓ here");
    always.remove();
    actions.onUseHere(entry);
  });
  always.addEventListener("click", () => {
    useHere.disabled = true;
    always.disabled = true;
    actions.onAlways(entry).then(
      () => {
        useHere.replaceWith("✓ always");
        always.remove();
      },
      () => undefined, // both stay disabled: the term was not saved
    );
  });
  return node;
}

/** Draws the suggestions into the container; nothing for none. */
export function renderTopicChips(
  container: HTMLElement,
  topicLabel: string,
  entries: readonly TopicPackEntry[],
  actions: TopicChipActions,
): void {
  container.replaceChildren();
  if (entries.length === 0) return;
  append(
    container,
    `From the ${topicLabel} dictionary — use a term in this translation, or Always to translate it this way every time: `,
    ...entries.map((e) => chip(topicLabel, e, actions)),
  );
}
