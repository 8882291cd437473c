// A stand-in of Wikidata's SPARQL service on 127.0.0.1 for the topic dictionary tests: answers
// each query with the rows given for its root item, one LIMIT/OFFSET page at a time, and logs
// every query. The page's policy lets it reach 127.0.0.1:8027 only, so the stand-in listens
// there; a run that finds the port taken (another suite's stand-in) waits for it.

import { createServer, type Server } from "node:http";

export const SPARQL_PORT = 8027;

export interface SparqlRow {
  term: string;
  translation: string;
  en?: string;
}

export interface SparqlStandIn {
  /** "http://127.0.0.1:8027/sparql". */
  endpoint: string;
  queries: string[];
  close(): Promise<void>;
}

const CORS = {
  "access-control-allow-origin": "*",
  "access-control-allow-methods": "GET",
};

function listen(server: Server, port: number, waitMs: number): Promise<void> {
  const until = Date.now() + waitMs;
  return new Promise((resolve, reject) => {
    const attempt = () => {
      server.once("error", (e: NodeJS.ErrnoException) => {
        if (e.code === "EADDRINUSE" && Date.now() < until) setTimeout(attempt, 250);
        else reject(e);
      });
      server.listen(port, "127.0.0.1", () => resolve());
    };
    attempt();
  });
}

/** Starts the stand-in with rows per root identifier (a Q or P id). */
export async function startSparqlStandIn(
  rowsByRoot: Record<string, SparqlRow[]>,
  waitForPortMs = 120_000,
): Promise<SparqlStandIn> {
  const queries: string[] = [];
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
  await listen(server, SPARQL_PORT, waitForPortMs);
  return {
    endpoint: `http://127.0.0.1:${SPARQL_PORT}/sparql`,
    queries,
    close: () =>
      new Promise((resolve) => {
        server.closeAllConnections();
        server.close(() => resolve());
      }),
  };
}
