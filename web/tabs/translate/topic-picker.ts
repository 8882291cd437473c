// The topic picker on the Translate tab and its ask bar: which dictionary is in use, whether it
// is on this device, and the offer to download it.

import { append, el, replaceChildren } from "../../ui/dom";
import { errorMessage } from "../../ui/errors";
import { isAbortError } from "../../pipeline/index";
import { TOPIC_CATALOG, topicById, type Topic } from "../../glossary/catalog";
import { mintTopicPack, type MintOptions } from "../../glossary/mint";
import type { TopicPack } from "../../glossary/pack";
import {
  getTopicPack,
  removeTopicPack,
  saveTopicPack,
  type TopicPackReader,
} from "../../glossary/pack-store";
import { TopicServiceError } from "../../glossary/sparql";

export const TOPIC_CHOICE_KEY = "pelundra.app.topic";

/** The session key that records "Not now" for a topic and pair. */
export function topicAskKey(topic: string, source: string, target: string): string {
  return `pelundra.app.topic-ask.${topic}.${source}>${target}`;
}

export interface TopicPickerOptions {
  select: HTMLSelectElement;
  bar: HTMLElement;
  pair(): { source: string; target: string };
}

/** What the picker reaches outside the page; tests pass their own. */
export interface TopicPickerDeps {
  local?: Pick<Storage, "getItem" | "setItem"> | undefined;
  session?: Pick<Storage, "getItem" | "setItem"> | undefined;
  store?: TopicPackReader;
  save?(pack: TopicPack, source: string, target: string): Promise<void>;
  remove?(topic: string, source: string, target: string): Promise<void>;
  mint?(options: MintOptions): Promise<{ pack: TopicPack }>;
  /** Where a failed download's reason goes; the console by default. */
  log?(...data: unknown[]): void;
}

const offered = (): readonly Topic[] => TOPIC_CATALOG.filter((t) => t.validated);

function read(storage: Pick<Storage, "getItem"> | undefined, key: string): string | null {
  try {
    return storage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

function write(storage: Pick<Storage, "setItem"> | undefined, key: string, value: string): void {
  try {
    storage?.setItem(key, value);
  } catch {
    // A choice that cannot be kept still applies to this run of the app.
  }
}

/** Fills the picker and draws the bar; returns the refresh the tab calls on a language change. */
export function mountTopicPicker(
  { select, bar, pair }: TopicPickerOptions,
  deps: TopicPickerDeps = {},
): () => void {
  const local = "local" in deps ? deps.local : globalThis.localStorage;
  const session = "session" in deps ? deps.session : globalThis.sessionStorage;
  const readPack = (topic: string, source: string, target: string) =>
    getTopicPack(topic, source, target, deps.store);
  const save = deps.save ?? ((pack, s, t) => saveTopicPack(pack, s, t));
  const remove = deps.remove ?? ((topic, s, t) => removeTopicPack(topic, s, t));
  const mint = deps.mint ?? ((options) => mintTopicPack(options));
  const log = deps.log ?? ((...data: unknown[]) => console.error(...data));

  replaceChildren(
    select,
    el("option", { value: "general" }, "Topic: general"),
    ...offered().map((t) => el("option", { value: t.id }, `${t.emoji} ${t.label}`)),
  );
  const stored = read(local, TOPIC_CHOICE_KEY);
  select.value = offered().some((t) => t.id === stored) ? stored! : "general";

  let generation = 0;
  let download: AbortController | null = null;

  const offer = (topic: Topic, source: string, target: string, mine: number) => {
    const text = el(
      "span",
      {},
      `${topic.emoji} ${topic.label} dictionary — expert terms so ${topic.pitch}, suggested when they appear in your text. Free from Wikidata · downloads once, stays on this device, works offline. `,
    );
    const get = el("button", { type: "button" }, "Get dictionary");
    const later = el("button", { type: "button" }, "Not now");
    later.addEventListener("click", () => {
      write(session, topicAskKey(topic.id, source, target), "1");
      bar.replaceChildren();
    });
    get.addEventListener("click", () => {
      get.disabled = true;
      later.disabled = true;
      const controller = new AbortController();
      download = controller;
      const current = () => generation === mine;
      mint({
        topic: topic.id,
        source,
        target,
        signal: controller.signal,
        onProgress: (p) => {
          if (!current()) return;
          text.textContent = `Getting ${topic.label.toLowerCase()} terms… ${p.rootLabel} ✓ · ${p.rootsDone}/${p.rootsTotal} · ${p.terms} terms`;
        },
      })
        .then(async ({ pack }) => {
          await save(pack, source, target);
          if (current()) refresh();
        })
        .catch((e: unknown) => {
          if (isAbortError(e) || !current()) return;
          if (e instanceof TopicServiceError) {
            // In words for people; what the service did goes to the log.
            log("[topics] dictionary download failed:", e.reason);
            text.textContent = `${e.message} `;
          } else {
            const m =
              typeof e === "object" && e !== null ? (e as { message?: unknown }).message : null;
            const message = typeof m === "string" && m !== "" ? m : "Download failed";
            log("[topics] dictionary download failed:", message);
            text.textContent = `${message} — the dictionary needs the internet once. `;
          }
          get.disabled = false;
          later.disabled = false;
        })
        .finally(() => {
          if (download === controller) download = null;
        });
    });
    append(bar, text, get, later);
  };

  // A dictionary on this device, with the way to remove it.
  const onDevice = (
    topic: Topic,
    source: string,
    target: string,
    pack: TopicPack,
    mine: number,
  ) => {
    const text = el(
      "span",
      {},
      `${topic.emoji} ${pack.entries.length.toLocaleString()} ${topic.label} terms on this device — suggested when they appear in your text. `,
    );
    const removeButton = el(
      "button",
      { type: "button", title: `Remove the ${topic.label} dictionary from this device` },
      "Remove",
    );
    removeButton.addEventListener("click", () => {
      // A keyboard user keeps their place: back at the picker once the button is gone, or on the
      // button again when the removal failed.
      const hadFocus = removeButton.ownerDocument.activeElement === removeButton;
      removeButton.disabled = true;
      remove(topic.id, source, target).then(
        () => {
          if (mine !== generation) return;
          refresh();
          if (hadFocus) select.focus();
        },
        (e: unknown) => {
          if (mine !== generation) return;
          log("[topics] dictionary removal failed:", e);
          text.textContent = `Could not remove the dictionary from this device: ${errorMessage(e)} `;
          removeButton.disabled = false;
          if (hadFocus) removeButton.focus();
        },
      );
    });
    append(bar, text, removeButton);
  };

  const refresh = (): void => {
    download?.abort();
    download = null;
    const mine = ++generation;
    bar.replaceChildren();
    const topic = topicById(select.value);
    if (!topic) return;
    const { source, target } = pair();
    if (source === "auto") {
      bar.textContent =
        "Choose a source language to get this dictionary — it is per language pair.";
      return;
    }
    void readPack(topic.id, source, target).then((pack) => {
      if (mine !== generation) return; // a newer refresh draws instead
      if (pack) {
        onDevice(topic, source, target, pack, mine);
        return;
      }
      if (read(session, topicAskKey(topic.id, source, target)) === "1") return;
      offer(topic, source, target, mine);
    });
  };

  select.addEventListener("change", () => {
    write(local, TOPIC_CHOICE_KEY, select.value);
    refresh();
  });
  refresh();
  return refresh;
}
