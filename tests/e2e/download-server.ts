// A loopback server for the install's downloads: the stand-in engine's archive under /engine,
// and whatever the test answers for the files under /pack.
import { readFileSync } from "node:fs";
import { createServer, type IncomingMessage, type Server, type ServerResponse } from "node:http";
import { join } from "node:path";
import { BUILD_DIR } from "./desktop-session";

export interface DownloadServer {
  server: Server;
  /** The download bases to start the app with. */
  env: { PELUNDRA_ENGINE_BASE_URL: string; PELUNDRA_PACK_BASE_URL: string };
  close(): void;
}

/** `pack` answers a request for a file name under /pack; every other address is a 404. */
export async function startDownloadServer(
  pack: (file: string, req: IncomingMessage, res: ServerResponse) => void = (_f, _q, res) =>
    void res.writeHead(404).end(),
): Promise<DownloadServer> {
  const archive = readFileSync(
    join(BUILD_DIR, "tests/support/fake-engine/translate-linux-x64.tar.gz"),
  );
  const server = createServer((req, res) => {
    if (req.url === "/engine/translate-linux-x64.tar.gz") {
      res.writeHead(200, { "content-type": "application/gzip", "content-length": archive.length });
      res.end(archive);
    } else if (req.url?.startsWith("/pack/")) {
      pack(req.url.slice("/pack/".length), req, res);
    } else {
      res.writeHead(404).end();
    }
  });
  await new Promise<void>((r) => server.listen(0, "127.0.0.1", r));
  const addr = server.address();
  const base = `http://127.0.0.1:${typeof addr === "object" && addr ? addr.port : 0}`;
  return {
    server,
    env: { PELUNDRA_ENGINE_BASE_URL: `${base}/engine`, PELUNDRA_PACK_BASE_URL: `${base}/pack` },
    close: () => {
      server.closeAllConnections();
      server.close();
    },
  };
}
