// Where topic dictionaries are kept: IndexedDB `pelundra-topic-packs-v1`, one record per topic
// and pair.

import { IdbConnection, ensureStore } from "../stores/index";
import { isTopicPack, topicPackKey, type TopicPack } from "./pack";

const PACKS = "packs";

interface PackRecord {
  k: string;
  pack: TopicPack;
}

export class IdbTopicPackStore {
  // Opened on first use and cached; a failed open is forgotten so the next call retries.
  private readonly connection = new IdbConnection({
    name: "pelundra-topic-packs-v1",
    version: 1,
    upgrade(db, tx) {
      ensureStore(db, tx, PACKS, { keyPath: "k" });
    },
    missingText: "IdbTopicPackStore: no IndexedDB in this environment",
  });

  /** The stored value under this key, as it was stored (undefined when none). */
  get(key: string): Promise<unknown> {
    return this.connection.run(PACKS, "readonly", (store) => {
      const req = store.get(key) as IDBRequest<PackRecord | undefined>;
      return () => req.result?.pack;
    });
  }

  put(key: string, pack: TopicPack): Promise<void> {
    return this.connection.run(PACKS, "readwrite", (store) => {
      store.put({ k: key, pack } satisfies PackRecord);
      return () => undefined;
    });
  }

  /** Removes what is stored under this key (nothing happens when there is nothing). */
  delete(key: string): Promise<void> {
    return this.connection.run(PACKS, "readwrite", (store) => {
      store.delete(key);
      return () => undefined;
    });
  }
}

let pageStore: IdbTopicPackStore | null = null;

/** The page's one pack store. */
export function topicPackStore(): IdbTopicPackStore {
  pageStore ??= new IdbTopicPackStore();
  return pageStore;
}

/** What the picker and the chips need of a store. */
export type TopicPackReader = Pick<IdbTopicPackStore, "get">;

/**
 * The stored pack of a topic for a pair, or null: for no topic, "general", source "auto", a
 * missing or invalid pack, and any storage failure.
 */
export async function getTopicPack(
  topic: string,
  source: string,
  target: string,
  store: TopicPackReader = topicPackStore(),
): Promise<TopicPack | null> {
  if (!topic || topic === "general" || source === "auto") return null;
  try {
    const value = await store.get(topicPackKey(topic, source, target));
    return isTopicPack(value) ? value : null;
  } catch {
    return null;
  }
}

/** Keeps a pack under its topic and pair; rejects when the write fails. */
export function saveTopicPack(
  pack: TopicPack,
  source: string,
  target: string,
  store: Pick<IdbTopicPackStore, "put"> = topicPackStore(),
): Promise<void> {
  return store.put(topicPackKey(pack.topic, source, target), pack);
}

/** Removes the stored pack of a topic for a pair; rejects when the removal fails. */
export function removeTopicPack(
  topic: string,
  source: string,
  target: string,
  store: Pick<IdbTopicPackStore, "delete"> = topicPackStore(),
): Promise<void> {
  return store.delete(topicPackKey(topic, source, target));
}
