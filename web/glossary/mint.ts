// Downloading a topic dictionary: every root of the topic, page by page, filtered into one pack.

import { languageByFlores } from "../pipeline/index";
import { topicById } from "./catalog";
import { emptyMintReport, filterTopicRows, type TopicMintReport } from "./filter";
import { utcDate, type TopicPack, type TopicPackEntry } from "./pack";
import {
  TOPIC_PAGE_SIZE,
  TOPIC_PAUSE_MS,
  fetchTopicPage,
  sparqlEndpoint,
  type SparqlDeps,
} from "./sparql";

export interface MintProgress {
  rootLabel: string;
  rootsDone: number;
  rootsTotal: number;
  terms: number;
}

export interface MintOptions {
  topic: string;
  source: string;
  target: string;
  signal?: AbortSignal;
  onProgress?(progress: MintProgress): void;
}

export interface MintDeps extends SparqlDeps {
  now(): number;
}

/** The error a cancelled mint ends with: an "AbortError" reading "Mint cancelled". */
export function mintCancelled(): DOMException {
  return new DOMException("Mint cancelled", "AbortError");
}

function check(signal: AbortSignal | undefined): void {
  if (signal?.aborted) throw mintCancelled();
}

/** Waits `ms`, ending early with `mintCancelled()` when the signal is set. */
export function abortableSleep(ms: number, signal?: AbortSignal): Promise<void> {
  return new Promise((resolve, reject) => {
    if (signal?.aborted) {
      reject(mintCancelled());
      return;
    }
    const onAbort = () => {
      clearTimeout(timer);
      reject(mintCancelled());
    };
    const timer = setTimeout(() => {
      signal?.removeEventListener("abort", onAbort);
      resolve();
    }, ms);
    signal?.addEventListener("abort", onAbort, { once: true });
  });
}

export const pageMintDeps = (): MintDeps => ({
  fetch: (input, init) => globalThis.fetch(input, init),
  endpoint: sparqlEndpoint(),
  sleep: abortableSleep,
  now: () => Date.now(),
});

/** Mints the pack of a validated topic for a pair, with a report of what the filter dropped. */
export async function mintTopicPack(
  options: MintOptions,
  deps: MintDeps = pageMintDeps(),
): Promise<{ pack: TopicPack; report: TopicMintReport }> {
  const topic = topicById(options.topic);
  if (!topic) throw new Error(`Unknown topic "${options.topic}"`);
  if (!topic.validated)
    throw new Error(`Topic "${options.topic}" is not validated for minting yet`);
  const source = languageByFlores(options.source);
  const target = languageByFlores(options.target);
  const { signal } = options;

  const report = emptyMintReport();
  const taken = new Set<string>();
  const entries: TopicPackEntry[] = [];
  for (const [index, root] of topic.roots.entries()) {
    for (let offset = 0; ; offset += TOPIC_PAGE_SIZE) {
      check(signal);
      const rows = await fetchTopicPage(
        {
          root,
          sourceTag: source.bcp47,
          targetTag: target.bcp47,
          limit: TOPIC_PAGE_SIZE,
          offset,
          ...(signal ? { signal } : {}),
        },
        deps,
      );
      const complete = rows.filter((r) => r.term && r.translation);
      for (const kept of filterTopicRows(complete, source, target, taken, report)) {
        entries.push({ ...kept, sub: root.label });
      }
      if (rows.length < TOPIC_PAGE_SIZE) break;
      await deps.sleep(TOPIC_PAUSE_MS, signal);
    }
    options.onProgress?.({
      rootLabel: root.label,
      rootsDone: index + 1,
      rootsTotal: topic.roots.length,
      terms: entries.length,
    });
    if (index < topic.roots.length - 1) await deps.sleep(TOPIC_PAUSE_MS, signal);
  }
  const pack: TopicPack = {
    format: 1,
    topic: topic.id,
    pair: `${options.source}>${options.target}`,
    source: "wikidata",
    snapshot: utcDate(deps.now()),
    entries,
  };
  return { pack, report };
}
