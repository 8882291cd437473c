// Asking Wikidata's SPARQL service for the labels of a topic's items, politely: one request at a
// time, a growing wait between attempts, and a failing page split in halves rather than retried
// whole.

import { SITE_ORIGIN } from "../account/index";
import { isAbortError } from "../pipeline/index";
import type { TopicRoot } from "./catalog";

export const TOPIC_PAGE_SIZE = 2000;
export const TOPIC_PAUSE_MS = 1000;
export const TOPIC_MIN_SPLIT = 250;
/** How long one request may take, answer read whole: the service ends its own queries by then. */
export const TOPIC_REQUEST_TIMEOUT_MS = 90_000;
const ATTEMPTS = 2;

/** What the bar says when the service answers with an error, a web page, or not at all. */
export const TOPIC_SERVICE_FAILING =
  "The dictionary service is not answering right now — try again later.";
/** What the bar says when the service cannot be reached. */
export const TOPIC_SERVICE_UNREACHABLE =
  "Could not reach the dictionary service — the dictionary needs the internet once.";

/**
 * The dictionary service gave no usable answer. The message is the bar's sentence; `reason` is
 * what went wrong, for the log.
 */
export class TopicServiceError extends Error {
  constructor(
    readonly reason: string,
    readonly kind: "failing" | "stalled" | "unreachable",
  ) {
    super(kind === "unreachable" ? TOPIC_SERVICE_UNREACHABLE : TOPIC_SERVICE_FAILING);
    this.name = "TopicServiceError";
  }
}

const isStalled = (e: unknown) => e instanceof TopicServiceError && e.kind === "stalled";

const errorText = (e: unknown): string =>
  e instanceof Error ? e.message || e.name : String(e ?? "no error");

const BUILT_IN_ENDPOINT = "https://query.wikidata.org/sparql";

/** The endpoint a build names (VITE_PELUNDRA_SPARQL_ENDPOINT), else Wikidata's own. */
export const SPARQL_ENDPOINT: string =
  (import.meta.env?.VITE_PELUNDRA_SPARQL_ENDPOINT as string | undefined) || BUILT_IN_ENDPOINT;

/**
 * Local-storage key through which a WebDriver session points the dictionaries at a local
 * stand-in. Read only while the page is driven by automation, so a user's page always asks the
 * real service (and the policy of a normal start lets the page reach no loopback address anyway).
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
  /** One request's bound; `TOPIC_REQUEST_TIMEOUT_MS` when not given. */
  timeoutMs?: number;
}

interface Binding {
  [name: string]: { value?: unknown } | undefined;
}

const text = (b: Binding, name: string): string | undefined => {
  const v = b[name]?.value;
  return typeof v === "string" ? v : undefined;
};

/**
 * Runs one query; the rows of its `results.bindings` (none when the answer has none). A status
 * outside 200-299, an answer that is not JSON, no answer within the time-out, and a request that
 * cannot be sent fail with a `TopicServiceError`; an abort of `signal` rejects as the fetch does.
 */
export async function fetchSparql(
  query: string,
  signal: AbortSignal | undefined,
  deps: Pick<SparqlDeps, "fetch" | "endpoint" | "timeoutMs">,
): Promise<TopicRow[]> {
  const url = `${deps.endpoint}?query=${encodeURIComponent(query)}&format=json`;
  const timeoutMs = deps.timeoutMs ?? TOPIC_REQUEST_TIMEOUT_MS;
  // The request ends when the run's signal is set or when the service has taken too long.
  const request = new AbortController();
  const cancel = () => request.abort(signal?.reason);
  if (signal?.aborted) cancel();
  signal?.addEventListener("abort", cancel, { once: true });
  let timedOut = false;
  const timer = setTimeout(() => {
    timedOut = true;
    request.abort();
  }, timeoutMs);
  const failure = (e: unknown, what: string, kind: "failing" | "unreachable") => {
    if (timedOut) {
      return new TopicServiceError(`no answer within ${timeoutMs / 1000} s`, "stalled");
    }
    if (signal?.aborted || isAbortError(e)) return e;
    return new TopicServiceError(`${what}: ${errorText(e)}`, kind);
  };
  try {
    let res: Response;
    try {
      res = await deps.fetch(url, {
        method: "GET",
        signal: request.signal,
        headers: {
          Accept: "application/sparql-results+json",
          "Api-User-Agent": TOPIC_USER_AGENT,
          "User-Agent": TOPIC_USER_AGENT,
        },
      });
    } catch (e) {
      throw failure(e, "the request failed", "unreachable");
    }
    if (res.status < 200 || res.status > 299) {
      throw new TopicServiceError(`Wikidata answered ${res.status}`, "failing");
    }
    let json: { results?: { bindings?: unknown } } | null;
    try {
      json = (await res.json()) as typeof json;
    } catch (e) {
      throw failure(e, "the answer is not JSON", "failing");
    }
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
  } finally {
    clearTimeout(timer);
    signal?.removeEventListener("abort", cancel);
  }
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
      // A service that does not answer at all is not asked again: the bar says so at once.
      if (isAbortError(e) || isStalled(e)) throw e;
      last = e;
      if (attempt < ATTEMPTS) await deps.sleep(TOPIC_PAUSE_MS * 1.5 * attempt, request.signal);
    }
  }
  throw last instanceof Error ? last : new Error("Wikidata request failed");
}

/**
 * One page of rows, tried twice; a page that still fails is fetched as two halves (each after a
 * pause, and split again while it fails), down to pages of `TOPIC_MIN_SPLIT` rows. A request that
 * gets no answer within its time-out ends the page at once.
 */
export async function fetchTopicPage(
  request: TopicPageRequest,
  deps: SparqlDeps,
): Promise<TopicRow[]> {
  try {
    return await withRetries(request, deps);
  } catch (e) {
    if (isAbortError(e) || isStalled(e) || request.limit <= TOPIC_MIN_SPLIT) throw e;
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
