// Asking Wikidata's SPARQL service for the labels of a topic's items, politely: one request at a
// time, a growing wait between attempts, and a failing page split in halves rather than retried
// whole.

import { SITE_ORIGIN } from "../account/index";
import { isAbortError } from "../pipeline/index";
import type { TopicRoot } from "./catalog";

export const TOPIC_PAGE_SIZE = 2000;
export const TOPIC_PAUSE_MS = 1000;
export const TOPIC_MIN_SPLIT = 250;
const ATTEMPTS = 2;

const BUILT_IN_ENDPOINT = "https://query.wikidata.org/sparql";

/** The endpoint a build names (VITE_PELUNDRA_SPARQL_ENDPOINT), else Wikidata's own. */
export const SPARQL_ENDPOINT: string =
  (import.meta.env?.VITE_PELUNDRA_SPARQL_ENDPOINT as string | undefined) || BUILT_IN_ENDPOINT;

/**
 * Local-storage key through which a WebDriver session points the dictionaries at a local
 * stand-in. Read only while the page is driven by automation, so a user's page always asks the
 * real service (and the page's policy allows nothing but it and one loopback port anyway).
 */
export const AUTOMATION_SPARQL_KEY = "pelundra.automation.sparqlEndpoint";

/** The endpoint this page asks. */
export function sparqlEndpoint(
  storage: Pick<Storage, "getItem"> | undefined = globalThis.localStorage,
  driven: boolean = globalThis.navigator?.webdriver === true,
): string {
  if (!driven) return SPARQL_ENDPOINT;
  try {
    return storage?.getItem(AUTOMATION_SPARQL_KEY) || SPARQL_ENDPOINT;
  } catch {
    return SPARQL_ENDPOINT;
  }
}

export const TOPIC_USER_AGENT = `pelundra-topic-packs/0.1 (${SITE_ORIGIN}; on-device glossary mint)`;

/** One result row: the texts of the `term`, `translation` and `en` bindings, when present. */
export interface TopicRow {
  term?: string;
  translation?: string;
  en?: string;
}

function rootClause(root: Pick<TopicRoot, "id" | "mode">): string {
  switch (root.mode) {
    case "instances":
      return `?i wdt:P31 wd:${root.id} .`;
    case "subclasses":
      return `?i wdt:P279* wd:${root.id} .`;
    case "property":
      return `?i wdt:${root.id} [] .`;
  }
}

/** The query for one page of a root's labels in the two languages (BCP-47 tags). */
export function buildTopicQuery(
  root: Pick<TopicRoot, "id" | "mode">,
  sourceTag: string,
  targetTag: string,
  limit: number,
  offset: number,
): string {
  return [
    "SELECT DISTINCT ?term ?translation ?en WHERE {",
    rootClause(root),
    `?i rdfs:label ?term FILTER(LANG(?term)="${sourceTag}") .`,
    `?i rdfs:label ?translation FILTER(LANG(?translation)="${targetTag}") .`,
    targetTag === "en" ? "" : `OPTIONAL { ?i rdfs:label ?en FILTER(LANG(?en)="en") }`,
    `} LIMIT ${limit} OFFSET ${offset}`,
  ].join(" ");
}

/** What the requests need from outside: the network, the endpoint and a way to wait. */
export interface SparqlDeps {
  fetch: typeof globalThis.fetch;
  endpoint: string;
  /** Waits `ms`; rejects with an abort error when the signal is set meanwhile. */
  sleep(ms: number, signal?: AbortSignal): Promise<void>;
}

interface Binding {
  [name: string]: { value?: unknown } | undefined;
}

const text = (b: Binding, name: string): string | undefined => {
  const v = b[name]?.value;
  return typeof v === "string" ? v : undefined;
};

/** Runs one query; the rows of its `results.bindings` (none when the answer has none). */
export async function fetchSparql(
  query: string,
  signal: AbortSignal | undefined,
  deps: Pick<SparqlDeps, "fetch" | "endpoint">,
): Promise<TopicRow[]> {
  const url = `${deps.endpoint}?query=${encodeURIComponent(query)}&format=json`;
  const res = await deps.fetch(url, {
    method: "GET",
    signal,
    headers: {
      Accept: "application/sparql-results+json",
      "Api-User-Agent": TOPIC_USER_AGENT,
      "User-Agent": TOPIC_USER_AGENT,
    },
  });
  if (res.status < 200 || res.status > 299) {
    throw new Error(`Wikidata answered ${res.status} — try again in a moment`);
  }
  const json = (await res.json()) as { results?: { bindings?: unknown } } | null;
  const bindings = json?.results?.bindings;
  if (!Array.isArray(bindings)) return [];
  return bindings.map((b: Binding) => {
    const row: TopicRow = {};
    const term = text(b, "term");
    const translation = text(b, "translation");
    const en = text(b, "en");
    if (term !== undefined) row.term = term;
    if (translation !== undefined) row.translation = translation;
    if (en !== undefined) row.en = en;
    return row;
  });
}

export interface TopicPageRequest {
  root: Pick<TopicRoot, "id" | "mode">;
  sourceTag: string;
  targetTag: string;
  limit: number;
  offset: number;
  signal?: AbortSignal;
}

async function withRetries(request: TopicPageRequest, deps: SparqlDeps): Promise<TopicRow[]> {
  const query = buildTopicQuery(
    request.root,
    request.sourceTag,
    request.targetTag,
    request.limit,
    request.offset,
  );
  let last: unknown;
  for (let attempt = 1; attempt <= ATTEMPTS; attempt++) {
    try {
      return await fetchSparql(query, request.signal, deps);
    } catch (e) {
      if (isAbortError(e)) throw e;
      last = e;
      if (attempt < ATTEMPTS) await deps.sleep(TOPIC_PAUSE_MS * 1.5 * attempt, request.signal);
    }
  }
  throw last instanceof Error ? last : new Error("Wikidata request failed");
}

/**
 * One page of rows, tried twice; a page that still fails is fetched as two halves (each after a
 * pause, and split again while it fails), down to pages of `TOPIC_MIN_SPLIT` rows.
 */
export async function fetchTopicPage(
  request: TopicPageRequest,
  deps: SparqlDeps,
): Promise<TopicRow[]> {
  try {
    return await withRetries(request, deps);
  } catch (e) {
    if (isAbortError(e) || request.limit <= TOPIC_MIN_SPLIT) throw e;
    const first = Math.floor(request.limit / 2);
    await deps.sleep(TOPIC_PAUSE_MS, request.signal);
    const head = await fetchTopicPage({ ...request, limit: first }, deps);
    await deps.sleep(TOPIC_PAUSE_MS, request.signal);
    const tail = await fetchTopicPage(
      { ...request, limit: request.limit - first, offset: request.offset + first },
      deps,
    );
    return [...head, ...tail];
  }
}
