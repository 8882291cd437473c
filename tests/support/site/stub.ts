// A stand-in of the maker's site on 127.0.0.1 (port 0): the account API (sign-in, current user,
// sign-out) with answers a test can switch, the sync API (one encrypted blob per user and
// dataset, versions checked through if-match), one-shot faults, and a log of every request.

import { randomBytes } from "node:crypto";
import { createServer, type IncomingMessage, type ServerResponse } from "node:http";
import type { Socket } from "node:net";

export interface StubUser {
  id: string;
  email: string;
  name?: string;
  password: string;
}

export interface LoggedRequest {
  method: string;
  path: string;
  headers: Record<string, string>;
  body: string;
}

/** How the stub answers; each can be changed between requests. */
export interface StubModes {
  /** "ok": a session; "no-token": the user without a token; "too-many": 429; "short": 400. */
  login: "ok" | "no-token" | "too-many" | "short";
  /**
   * "ok": the session's user; "empty": 200 with an empty object; "server-error": 500;
   * "away": 302 to another origin (a captive portal's sign-in page); "html": 200 with a
   * maintenance page; "blank": 200 with an empty body; "huge": 200 with the session's user
   * whose name is 400 MB long, streamed as fast as the client reads it.
   */
  me: "ok" | "empty" | "server-error" | "away" | "html" | "blank" | "huge";
  /** "ok": 200 with an empty object; "no-content": 204. */
  logout: "ok" | "no-content";
}

/** One stored sync blob. */
export interface StubBlob {
  salt: string;
  iv: string;
  ciphertext: string;
  version: number;
}

/** Faults for the next requests; each counter goes down as it fires. */
export interface StubFaults {
  /** The next N sync GETs answer 500. */
  getErrors: number;
  /** The next N sync PUTs answer 409; `beforeConflict` runs first (another device's write). */
  putConflicts: number;
  beforeConflict?: () => void;
  /** The next N sync PUTs are stored, then the connection is cut before the answer. */
  dropPuts: number;
  /** The next N sync GETs of a stored copy answer 200 with only the first half of its JSON. */
  halfBodies: number;
}

export interface SiteStub {
  /** "http://127.0.0.1:<port>", without a trailing slash. */
  origin: string;
  requests: LoggedRequest[];
  modes: StubModes;
  /** Session token → user id. */
  sessions: Map<string, string>;
  faults: StubFaults;
  /** User id → dataset → blob. */
  blobs: Map<string, Map<string, StubBlob>>;
  /** Bytes of the huge answer written so far; it stops early when the client goes away. */
  readonly streamed: number;
  /** Session tokens whose requests find no network: the connection is cut before an answer. */
  offline: Set<string>;
  /** Flips one byte of a stored ciphertext. */
  tamper(userId: string, dataset: string): void;
  close(): Promise<void>;
}

function send(res: ServerResponse, status: number, body?: unknown): void {
  if (body === undefined) {
    res.writeHead(status).end();
    return;
  }
  res.writeHead(status, { "content-type": "application/json" }).end(JSON.stringify(body));
}

function readBody(req: IncomingMessage): Promise<string> {
  return new Promise((resolve, reject) => {
    const chunks: Buffer[] = [];
    req.on("data", (c: Buffer) => chunks.push(c));
    req.on("end", () => resolve(Buffer.concat(chunks).toString("utf8")));
    req.on("error", reject);
  });
}

const publicUser = (u: StubUser) => ({
  id: u.id,
  email: u.email,
  ...(u.name ? { name: u.name } : {}),
});

/** `port` 0 takes a free one; another opens the site again where an earlier stub was. */
export async function startSiteStub(users: readonly StubUser[], port = 0): Promise<SiteStub> {
  const requests: LoggedRequest[] = [];
  const sessions = new Map<string, string>();
  const modes: StubModes = { login: "ok", me: "ok", logout: "ok" };
  const sockets = new Set<Socket>();
  const faults: StubFaults = { getErrors: 0, putConflicts: 0, dropPuts: 0, halfBodies: 0 };
  const blobs = new Map<string, Map<string, StubBlob>>();
  const offline = new Set<string>();
  const blobsOf = (userId: string) => {
    let m = blobs.get(userId);
    if (!m) blobs.set(userId, (m = new Map()));
    return m;
  };

  let streamed = 0;
  const streamHuge = (res: ServerResponse) => {
    const chunk = Buffer.alloc(1 << 20, "a");
    const chunks = 400;
    let left = chunks;
    streamed = 0;
    res.writeHead(200, { "content-type": "application/json" });
    res.write('{"user":{"email":"ada@example.org","name":"');
    const more = () => {
      while (left > 0 && !res.destroyed) {
        left--;
        streamed += chunk.length;
        if (!res.write(chunk)) return void res.once("drain", more);
      }
      if (!res.destroyed) res.end('"}}');
    };
    more();
  };

  const sessionUser = (req: IncomingMessage): StubUser | undefined => {
    const m = /^Bearer (.+)$/.exec(req.headers.authorization ?? "");
    const id = m ? sessions.get(m[1]!) : undefined;
    return users.find((u) => u.id === id);
  };

  const server = createServer(async (req, res) => {
    const body = await readBody(req);
    const path = (req.url ?? "/").split("?")[0]!;
    const headers: Record<string, string> = {};
    for (const [k, v] of Object.entries(req.headers)) {
      if (typeof v === "string") headers[k] = v;
    }
    const bearer = /^Bearer (.+)$/.exec(req.headers.authorization ?? "")?.[1];
    if (bearer !== undefined && offline.has(bearer)) {
      req.socket.destroy();
      return;
    }
    requests.push({ method: req.method ?? "", path, headers, body });

    if (req.method === "POST" && path === "/api/auth/login") {
      if (modes.login === "too-many") return send(res, 429, { error: "too many attempts" });
      if (modes.login === "short") {
        return send(res, 400, { error: "password must be at least 10 characters" });
      }
      let creds: { email?: unknown; password?: unknown } = {};
      try {
        creds = JSON.parse(body) as typeof creds;
      } catch {
        return send(res, 400, { error: "invalid email" });
      }
      const user = users.find((u) => u.email === creds.email && u.password === creds.password);
      if (!user) return send(res, 401, { error: "invalid email or password" });
      if (modes.login === "no-token") return send(res, 200, { user: publicUser(user) });
      const token = randomBytes(18).toString("base64url");
      sessions.set(token, user.id);
      return send(res, 200, { token, user: publicUser(user) });
    }
    if (req.method === "GET" && path === "/api/auth/me") {
      switch (modes.me) {
        case "server-error":
          return send(res, 500, { error: "internal error" });
        case "away":
          res.writeHead(302, { location: "http://portal.invalid/login" }).end();
          return;
        case "html":
          res
            .writeHead(200, { "content-type": "text/html; charset=utf-8" })
            .end("<!doctype html><title>Back soon</title><p>We are updating the site.</p>");
          return;
        case "blank":
          res.writeHead(200, { "content-type": "application/json", "content-length": "0" }).end();
          return;
        case "huge":
          return streamHuge(res);
      }
      const user = sessionUser(req);
      if (!user) return send(res, 401, { error: "unauthorized" });
      return send(res, 200, modes.me === "empty" ? {} : { user: publicUser(user) });
    }
    if (req.method === "POST" && path === "/api/auth/logout") {
      const m = /^Bearer (.+)$/.exec(req.headers.authorization ?? "");
      if (m) sessions.delete(m[1]!);
      return modes.logout === "no-content" ? send(res, 204) : send(res, 200, {});
    }
    const sync = /^\/api\/sync\/(tm|glossary|history)$/.exec(path);
    if (sync) {
      const user = sessionUser(req);
      if (!user) return send(res, 401, { error: "unauthorized" });
      const mine = blobsOf(user.id);
      const dataset = sync[1]!;
      const stored = mine.get(dataset);
      if (req.method === "GET") {
        if (faults.getErrors > 0) {
          faults.getErrors--;
          return send(res, 500, { error: "internal error" });
        }
        if (stored && faults.halfBodies > 0) {
          faults.halfBodies--;
          const whole = JSON.stringify(stored);
          res.writeHead(200, { "content-type": "application/json" });
          res.end(whole.slice(0, whole.length >> 1));
          return;
        }
        return stored ? send(res, 200, stored) : send(res, 404, { error: "not found" });
      }
      if (req.method === "DELETE") {
        mine.delete(dataset);
        return send(res, 204);
      }
      if (req.method === "PUT") return putBlob(req, res, body, mine, dataset);
    }
    send(res, 404, { error: "not found" });
  });

  const putBlob = (
    req: IncomingMessage,
    res: ServerResponse,
    body: string,
    mine: Map<string, StubBlob>,
    dataset: string,
  ) => {
    const ifMatch = req.headers["if-match"];
    if (req.headers["content-type"] !== "application/json" || !/^\d+$/.test(ifMatch ?? "")) {
      return send(res, 400, { error: "content-type and if-match are required" });
    }
    let blob: Record<string, unknown>;
    try {
      blob = JSON.parse(body) as Record<string, unknown>;
    } catch {
      return send(res, 400, { error: "invalid json" });
    }
    const keys = Object.keys(blob).sort().join(",");
    const b64 = (v: unknown) => typeof v === "string" && /^[A-Za-z0-9+/]*={0,2}$/.test(v);
    if (keys !== "ciphertext,iv,salt" || !Object.values(blob).every(b64)) {
      return send(res, 400, { error: "expected salt, iv and ciphertext in base64" });
    }
    let forced = false;
    if (faults.putConflicts > 0) {
      faults.putConflicts--;
      faults.beforeConflict?.();
      forced = true;
    }
    const current = mine.get(dataset)?.version ?? 0;
    if (forced || Number(ifMatch) !== current) {
      return send(res, 409, { error: "version conflict", version: current });
    }
    const version = current + 1;
    mine.set(dataset, {
      salt: blob.salt as string,
      iv: blob.iv as string,
      ciphertext: blob.ciphertext as string,
      version,
    });
    if (faults.dropPuts > 0) {
      faults.dropPuts--;
      req.socket.destroy();
      return;
    }
    send(res, 200, { version });
  };
  server.on("connection", (s: Socket) => {
    sockets.add(s);
    s.on("close", () => sockets.delete(s));
  });
  await new Promise<void>((resolve) => server.listen(port, "127.0.0.1", resolve));
  const address = server.address();
  if (address === null || typeof address === "string") throw new Error("the stub did not listen");
  return {
    origin: `http://127.0.0.1:${address.port}`,
    requests,
    modes,
    sessions,
    faults,
    blobs,
    offline,
    get streamed() {
      return streamed;
    },
    tamper(userId, dataset) {
      const blob = blobs.get(userId)?.get(dataset);
      if (!blob) throw new Error(`no ${dataset} blob for ${userId}`);
      const bytes = Buffer.from(blob.ciphertext, "base64");
      bytes[0]! ^= 0x80;
      blob.ciphertext = bytes.toString("base64");
    },
    close: () =>
      new Promise<void>((resolve) => {
        for (const s of sockets) s.destroy();
        server.close(() => resolve());
      }),
  };
}
