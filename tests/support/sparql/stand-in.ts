// A stand-in of Wikidata's SPARQL service on 127.0.0.1 for the topic dictionary tests: answers
// each query with the rows given for its root item, one LIMIT/OFFSET page at a time, and logs
// every query. It listens on a free port; the application is told it with `loopbackAccess`, so
// that its pages may reach it.

import { createServer } from "node:http";

export interface SparqlRow {
  term: string;
  translation: string;
  en?: string;
}

/** An answer in place of the rows: a status, a content type and a body, as a failing service gives. */
export interface SparqlFailure {
  status: number;
  type: string;
  body: string;
}

export interface SparqlStandIn {
  /** "http://127.0.0.1:<port>/sparql". */
  endpoint: string;
  queries: string[];
  /** While set, every query is answered with it. */
  failure: SparqlFailure | null;
  close(): Promise<void>;
}

const CORS = {
  "access-control-allow-origin": "*",
  "access-control-allow-methods": "GET",
};

/** Starts the stand-in with rows per root identifier (a Q or P id). */
export async function startSparqlStandIn(
  rowsByRoot: Record<string, SparqlRow[]>,
): Promise<SparqlStandIn> {
  const queries: string[] = [];
  const standIn = { failure: null as SparqlFailure | null };
  const server = createServer((req, res) => {
    if (req.method === "OPTIONS") {
      res
        .writeHead(204, {
          ...CORS,
          "access-control-allow-headers": req.headers["access-control-request-headers"] ?? "",
        })
        .end();
      return;
    }
    const url = new URL(req.url ?? "/", "http://127.0.0.1");
    const query = url.searchParams.get("query");
    if (url.pathname !== "/sparql" || req.method !== "GET" || !query) {
      res.writeHead(404, CORS).end();
      return;
    }
    queries.push(query);
    if (standIn.failure) {
      const { status, type, body } = standIn.failure;
      res.writeHead(status, { ...CORS, "content-type": type }).end(body);
      return;
    }
    const root = /wd:([QP]\d+) \.|wdt:(P\d+) \[\]/.exec(query)?.slice(1).find(Boolean) ?? "";
    const [, limit, offset] = (/LIMIT (\d+) OFFSET (\d+)/.exec(query) ?? ["", "0", "0"]).map(
      Number,
    );
    const rows = (rowsByRoot[root] ?? []).slice(offset, offset! + limit!);
    const bindings = rows.map((r) => ({
      term: { type: "literal", value: r.term },
      translation: { type: "literal", value: r.translation },
      ...(r.en === undefined ? {} : { en: { type: "literal", value: r.en } }),
    }));
    res
      .writeHead(200, { ...CORS, "content-type": "application/sparql-results+json" })
      .end(
        JSON.stringify({ head: { vars: ["term", "translation", "en"] }, results: { bindings } }),
      );
  });
  await new Promise<void>((resolve, reject) => {
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => resolve());
  });
  const addr = server.address();
  const port = typeof addr === "object" && addr ? addr.port : 0;
  return Object.assign(standIn, {
    endpoint: `http://127.0.0.1:${port}/sparql`,
    queries,
    close: () =>
      new Promise<void>((resolve) => {
        server.closeAllConnections();
        server.close(() => resolve());
      }),
  });
}
