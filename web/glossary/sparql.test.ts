import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { abortableSleep, mintTopicPack, type MintDeps } from "./mint";
import {
  TOPIC_SERVICE_FAILING,
  TOPIC_SERVICE_UNREACHABLE,
  TOPIC_USER_AGENT,
  TopicServiceError,
  buildTopicQuery,
  fetchSparql,
  fetchTopicPage,
  sparqlEndpoint,
} from "./sparql";

describe("buildTopicQuery", () => {
  it.each([
    [
      { id: "Q12136", mode: "subclasses" as const },
      "de",
      "SELECT DISTINCT ?term ?translation ?en WHERE { ?i wdt:P279* wd:Q12136 . " +
        '?i rdfs:label ?term FILTER(LANG(?term)="fr") . ?i rdfs:label ?translation FILTER(LANG(?translation)="de") . ' +
        'OPTIONAL { ?i rdfs:label ?en FILTER(LANG(?en)="en") } } LIMIT 2000 OFFSET 4000',
    ],
    [
      { id: "Q9143", mode: "instances" as const },
      "en",
      "SELECT DISTINCT ?term ?translation ?en WHERE { ?i wdt:P31 wd:Q9143 . " +
        '?i rdfs:label ?term FILTER(LANG(?term)="fr") . ?i rdfs:label ?translation FILTER(LANG(?translation)="en") . ' +
        " } LIMIT 2000 OFFSET 4000",
    ],
    [
      { id: "P2175", mode: "property" as const },
      "de",
      "SELECT DISTINCT ?term ?translation ?en WHERE { ?i wdt:P2175 [] . " +
        '?i rdfs:label ?term FILTER(LANG(?term)="fr") . ?i rdfs:label ?translation FILTER(LANG(?translation)="de") . ' +
        'OPTIONAL { ?i rdfs:label ?en FILTER(LANG(?en)="en") } } LIMIT 2000 OFFSET 4000',
    ],
  ])("%j into %s", (root, target, query) => {
    expect(buildTopicQuery(root, "fr", target, 2000, 4000)).toBe(query);
  });
});

const json = (body: unknown, status = 200) =>
  new Response(JSON.stringify(body), { status, headers: { "content-type": "application/json" } });

describe("fetchSparql", () => {
  it("sends the encoded query with the agent headers and reads the bindings' values", async () => {
    const fetch = vi.fn(async (_url: string, _init?: RequestInit) =>
      json({
        results: {
          bindings: [
            { term: { value: "Herz" }, translation: { value: "heart" } },
            { term: { value: "Lunge" }, translation: { value: "lung" }, en: { value: "lung" } },
          ],
        },
      }),
    );
    const rows = await fetchSparql("SELECT ?x & y", undefined, {
      fetch: fetch as unknown as typeof globalThis.fetch,
      endpoint: "http://127.0.0.1:8027/sparql",
    });
    expect(rows).toEqual([
      { term: "Herz", translation: "heart" },
      { term: "Lunge", translation: "lung", en: "lung" },
    ]);
    const [url, init] = fetch.mock.calls[0]!;
    expect(url).toBe("http://127.0.0.1:8027/sparql?query=SELECT%20%3Fx%20%26%20y&format=json");
    expect(init?.headers).toEqual({
      Accept: "application/sparql-results+json",
      "Api-User-Agent": TOPIC_USER_AGENT,
      "User-Agent": TOPIC_USER_AGENT,
    });
    expect(TOPIC_USER_AGENT).toMatch(
      /^pelundra-topic-packs\/0\.1 \(https?:\/\/\S+; on-device glossary mint\)$/,
    );
  });

  // What a failing service answers is said in words; what it did is kept for the log.
  it.each<[string, () => Promise<Response>, string, string]>([
    ["a status outside 2xx", async () => json({}, 500), "Wikidata answered 500", "failing"],
    [
      "a web page in place of JSON",
      async () => new Response("<!DOCTYPE html><title>Maintenance</title>", { status: 200 }),
      "the answer is not JSON: ",
      "failing",
    ],
    [
      "no connection",
      async () => Promise.reject(new TypeError("Load failed")),
      "the request failed: Load failed",
      "unreachable",
    ],
  ])("fails in words on %s", async (_, answer, reason, kind) => {
    const failed = await fetchSparql("q", undefined, {
      fetch: answer as unknown as typeof globalThis.fetch,
      endpoint: "http://x/sparql",
    }).catch((e: unknown) => e);
    expect(failed).toBeInstanceOf(TopicServiceError);
    const e = failed as TopicServiceError;
    expect(e.kind).toBe(kind);
    expect(e.reason.startsWith(reason)).toBe(true);
    expect(e.message).toBe(
      kind === "unreachable" ? TOPIC_SERVICE_UNREACHABLE : TOPIC_SERVICE_FAILING,
    );
  });

  it("reads an answer without bindings as no rows", async () => {
    const fetch = async () => json({ head: {} });
    expect(await fetchSparql("q", undefined, { fetch, endpoint: "http://x/sparql" })).toEqual([]);
  });

  it("gives a service that stalls a time-out, while the request or its answer is awaited", async () => {
    vi.useFakeTimers();
    try {
      // One never answers; the other sends its head and never the rest of its answer.
      const never = (_url: string, init?: RequestInit) =>
        new Promise<Response>((_, reject) =>
          init?.signal?.addEventListener("abort", () => reject(new DOMException("", "AbortError"))),
        );
      const headOnly = async (_url: string, init?: RequestInit) => {
        const body = new ReadableStream({
          start(c) {
            init?.signal?.addEventListener("abort", () =>
              c.error(new DOMException("", "AbortError")),
            );
          },
        });
        return new Response(body, { status: 200 });
      };
      for (const fetch of [never, headOnly]) {
        const failed = fetchSparql("q", undefined, {
          fetch: fetch as unknown as typeof globalThis.fetch,
          endpoint: "http://x/sparql",
          timeoutMs: 5000,
        }).catch((e: unknown) => e);
        await vi.advanceTimersByTimeAsync(5000);
        const e = (await failed) as TopicServiceError;
        expect(e).toBeInstanceOf(TopicServiceError);
        expect([e.kind, e.reason, e.message]).toEqual([
          "stalled",
          "no answer within 5 s",
          TOPIC_SERVICE_FAILING,
        ]);
      }
      // A stalled page is neither tried again nor split.
      let asked = 0;
      const page = fetchTopicPage(
        {
          root: { id: "Q1", mode: "instances" },
          sourceTag: "de",
          targetTag: "en",
          limit: 2000,
          offset: 0,
        },
        {
          fetch: ((url: string, init?: RequestInit) => (
            asked++,
            never(url, init)
          )) as unknown as typeof globalThis.fetch,
          endpoint: "http://x/sparql",
          timeoutMs: 5000,
          sleep: abortableSleep,
        },
      ).catch((e: unknown) => e);
      await vi.advanceTimersByTimeAsync(5000);
      expect(((await page) as TopicServiceError).kind).toBe("stalled");
      expect(asked).toBe(1);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("sparqlEndpoint", () => {
  const storage = { getItem: () => "http://127.0.0.1:8027/sparql" };
  it("takes the stand-in's address only while the page is driven by automation", () => {
    expect(sparqlEndpoint(storage, true)).toBe("http://127.0.0.1:8027/sparql");
    expect(sparqlEndpoint(storage, false)).toBe("https://query.wikidata.org/sparql");
  });
});

// A fake service: answers by the LIMIT and OFFSET of each query, failing pages larger than
// `failAbove` rows, and records every page asked for.
function fakeService(total: number, failAbove = Infinity) {
  const asked: [number, number][] = [];
  const fetch = async (url: string) => {
    const query = decodeURIComponent(new URL(url).searchParams.get("query") ?? "");
    const [, limit, offset] = /LIMIT (\d+) OFFSET (\d+)/.exec(query)!.map(Number) as [
      number,
      number,
      number,
    ];
    asked.push([limit, offset]);
    if (limit > failAbove) return json({}, 503);
    const n = Math.max(0, Math.min(limit, total - offset));
    const id = query
      .match(/wd:(Q\d+)|wdt:(P\d+) \[\]/)!
      .slice(1)
      .find(Boolean);
    return json({
      results: {
        bindings: Array.from({ length: n }, (_, i) => ({
          term: { value: `${id} Begriff ${offset + i}` },
          translation: { value: `${id} term ${offset + i}` },
        })),
      },
    });
  };
  return { fetch: fetch as unknown as typeof globalThis.fetch, asked };
}

describe("paging, retries and splits", () => {
  let waits: number[];
  beforeEach(() => {
    vi.useFakeTimers();
    waits = [];
  });
  afterEach(() => vi.useRealTimers());

  const deps = (fetch: typeof globalThis.fetch): MintDeps => ({
    fetch,
    endpoint: "http://127.0.0.1:8027/sparql",
    sleep: (ms, signal) => {
      waits.push(ms);
      return abortableSleep(ms, signal);
    },
    now: () => Date.UTC(2026, 0, 9, 23, 59),
  });

  it("fetches a page that fails twice as halves, down to 250 rows, after the pauses", async () => {
    const service = fakeService(5000, 250);
    const done = fetchTopicPage(
      {
        root: { id: "Q1", mode: "instances" },
        sourceTag: "de",
        targetTag: "en",
        limit: 2000,
        offset: 0,
      },
      deps(service.fetch),
    );
    await vi.runAllTimersAsync();
    const rows = await done;
    expect(rows).toHaveLength(2000);
    expect(rows[1999]!.term).toBe("Q1 Begriff 1999");
    // Each failing size is tried twice before it is halved.
    expect(service.asked.slice(0, 8)).toEqual([
      [2000, 0],
      [2000, 0],
      [1000, 0],
      [1000, 0],
      [500, 0],
      [500, 0],
      [250, 0],
      [250, 250],
    ]);
    expect(service.asked.filter(([l]) => l === 250)).toHaveLength(8);
    expect(waits.slice(0, 7)).toEqual([1500, 1000, 1500, 1000, 1500, 1000, 1000]);
  });

  it("gives up on a failing page of 250 rows with the service's error", async () => {
    const service = fakeService(5000, 0);
    const done = fetchTopicPage(
      {
        root: { id: "Q1", mode: "instances" },
        sourceTag: "de",
        targetTag: "en",
        limit: 250,
        offset: 0,
      },
      deps(service.fetch),
    );
    const failed = expect(done).rejects.toThrow(TOPIC_SERVICE_FAILING);
    await vi.runAllTimersAsync();
    await failed;
    expect(service.asked).toEqual([
      [250, 0],
      [250, 0],
    ]);
    expect(waits).toEqual([1500]);
  });

  it("mints every root page by page, with progress after each root and the UTC date", async () => {
    const service = fakeService(2500);
    const progress: unknown[] = [];
    const done = mintTopicPack(
      {
        topic: "music",
        source: "deu_Latn",
        target: "eng_Latn",
        onProgress: (p) => progress.push(p),
      },
      deps(service.fetch),
    );
    await vi.runAllTimersAsync();
    const { pack, report } = await done;
    expect(service.asked).toEqual([
      [2000, 0],
      [2000, 2000],
      [2000, 0],
      [2000, 2000],
    ]);
    // Between pages and between roots, not after the last.
    expect(waits).toEqual([1000, 1000, 1000]);
    expect(progress).toEqual([
      { rootLabel: "Instruments", rootsDone: 1, rootsTotal: 2, terms: 2500 },
      { rootLabel: "Genres", rootsDone: 2, rootsTotal: 2, terms: 5000 },
    ]);
    expect(pack).toMatchObject({
      format: 1,
      topic: "music",
      pair: "deu_Latn>eng_Latn",
      source: "wikidata",
      snapshot: "2026-01-09",
    });
    expect(pack.entries[0]).toEqual({
      term: "Q34379 Begriff 0",
      translation: "Q34379 term 0",
      sub: "Instruments",
    });
    expect(report.kept).toBe(5000);
  });

  it("ends with “Mint cancelled” once the signal is set, even mid-pause", async () => {
    const controller = new AbortController();
    const done = mintTopicPack(
      { topic: "music", source: "deu_Latn", target: "eng_Latn", signal: controller.signal },
      deps(fakeService(5000).fetch),
    );
    const failed = expect(done).rejects.toMatchObject({
      name: "AbortError",
      message: "Mint cancelled",
    });
    await vi.advanceTimersByTimeAsync(500);
    controller.abort();
    await vi.runAllTimersAsync();
    await failed;
  });

  it.each([
    ["nope", "deu_Latn", 'Unknown topic "nope"'],
    ["automotive", "deu_Latn", 'Topic "automotive" is not validated for minting yet'],
  ])("refuses topic %s", async (topic, source, message) => {
    await expect(
      mintTopicPack({ topic, source, target: "eng_Latn" }, deps(fakeService(0).fetch)),
    ).rejects.toThrow(message);
  });
});
