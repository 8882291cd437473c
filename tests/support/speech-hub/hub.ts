// A stand-in of the model hub on a free port of 127.0.0.1 (the application is told it with
// `loopbackAccess`): serves model files at
// /<model id>/resolve/<revision>/<path>, records every request, and can misbehave on purpose
// (an HTML page, a body cut off half-way), or send every file on to a download host.

import { createServer, type Server } from "node:http";

export interface HubFault {
  /** Answer with a sign-in page instead of the file. */
  html?: boolean;
  /** Send this many bytes, then drop the connection. */
  cutAfter?: number;
}

export interface StandInHub {
  /** Base address with a trailing slash, as the library's remote host. */
  url: string;
  /** Paths requested so far ("<id>/resolve/main/config.json"), in order. */
  requests: string[];
  faults: Map<string, HubFault>;
  close(): Promise<void>;
}

export interface HubOptions {
  /**
   * Answer every file with a redirect to the same path under this address, as a real hub sends
   * its large files to its download hosts.
   */
  redirectTo?: string;
}

export async function startStandInHub(
  models: Map<string, Map<string, Uint8Array>>,
  options: HubOptions = {},
): Promise<StandInHub> {
  const requests: string[] = [];
  const faults = new Map<string, HubFault>();
  const sockets = new Set<import("node:net").Socket>();
  const server: Server = createServer((req, res) => {
    const path = decodeURIComponent((req.url ?? "/").split("?")[0] ?? "/").replace(/^\/+/, "");
    requests.push(path);
    const cors = {
      "access-control-allow-origin": "*",
      "access-control-expose-headers": "content-length",
    };
    const m = /^(.+?)\/resolve\/[^/]+\/(.+)$/.exec(path);
    const body = m ? models.get(m[1] ?? "")?.get(m[2] ?? "") : undefined;
    if (!m || !body) {
      res.writeHead(404, { ...cors, "content-type": "text/plain" }).end("Entry not found");
      return;
    }
    if (options.redirectTo) {
      res.writeHead(302, { ...cors, location: new URL(path, options.redirectTo).href }).end();
      return;
    }
    const fault = faults.get(m[2] ?? "") ?? {};
    if (fault.html) {
      res
        .writeHead(200, { ...cors, "content-type": "text/html; charset=utf-8" })
        .end("<!doctype html><p>Sign in</p>");
      return;
    }
    res.writeHead(200, {
      ...cors,
      "content-type": "application/octet-stream",
      "content-length": String(body.length),
    });
    if (req.method === "HEAD") {
      res.end();
    } else if (fault.cutAfter !== undefined) {
      res.write(body.subarray(0, fault.cutAfter), () => req.socket.destroy());
    } else {
      res.end(body);
    }
  });
  // Node's server closes a connection idle for 5 s. The tests' fetches reuse connections, and
  // with the event loop held by a model run on a loaded machine the server's close and the next
  // request on that connection can cross, which fails the download as a broken connection.
  // The client closes its idle connections itself; `close` ends the rest.
  server.keepAliveTimeout = 0;
  server.on("connection", (s) => {
    sockets.add(s);
    s.on("close", () => sockets.delete(s));
  });
  await new Promise<void>((resolve, reject) => {
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => resolve());
  });
  const addr = server.address();
  const port = typeof addr === "object" && addr ? addr.port : 0;
  return {
    url: `http://127.0.0.1:${port}/`,
    requests,
    faults,
    close: () =>
      new Promise<void>((resolve) => {
        for (const s of sockets) s.destroy();
        server.close(() => resolve());
      }),
  };
}
