import { mkdtempSync, readFileSync, rmSync, statSync } from "node:fs";
import { createServer, type Server, type ServerResponse } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { BUILD_DIR } from "./desktop-session";
import { startApp, type AppHandle } from "./harness";

const MODEL_BYTES = 1405763008;
const JUDGE_BYTES = 124835104;

// Streams `size` bytes of a repeating pattern, honouring a simple "bytes=N-" range.
function servePattern(res: ServerResponse, size: number, range: string | undefined): void {
  const start = Number(/^bytes=(\d+)-$/.exec(range ?? "")?.[1] ?? 0);
  const headers: Record<string, string | number> = {
    "content-type": "application/octet-stream",
    "content-length": size - start,
  };
  if (start > 0) headers["content-range"] = `bytes ${start}-${size - 1}/${size}`;
  res.writeHead(start > 0 ? 206 : 200, headers);
  const chunk = Buffer.alloc(1 << 20, 0x5a);
  let left = size - start;
  const pump = () => {
    while (left > 0) {
      const n = Math.min(left, chunk.length);
      left -= n;
      if (!res.write(n === chunk.length ? chunk : chunk.subarray(0, n)))
        return res.once("drain", pump);
    }
    res.end();
  };
  pump();
}

describe("installing the engine from a page", () => {
  const home = mkdtempSync(join(tmpdir(), "pelundra-install-"));
  let server: Server;
  let app: AppHandle;
  const archive = readFileSync(
    join(BUILD_DIR, "tests/support/fake-engine/translate-linux-x64.tar.gz"),
  );
  beforeAll(async () => {
    server = createServer((req, res) => {
      if (req.url === "/engine/translate-linux-x64.tar.gz") {
        res.writeHead(200, {
          "content-type": "application/gzip",
          "content-length": archive.length,
        });
        res.end(archive);
      } else if (req.url === "/pack/madlad-q3km.gguf") {
        servePattern(res, MODEL_BYTES, req.headers.range);
      } else if (req.url === "/pack/minilm-q4.gguf") {
        servePattern(res, JUDGE_BYTES, req.headers.range);
      } else {
        res.writeHead(404).end();
      }
    });
    await new Promise<void>((r) => server.listen(0, "127.0.0.1", r));
    const addr = server.address();
    const base = `http://127.0.0.1:${typeof addr === "object" && addr ? addr.port : 0}`;
    app = await startApp({
      home,
      env: { PELUNDRA_ENGINE_BASE_URL: `${base}/engine`, PELUNDRA_PACK_BASE_URL: `${base}/pack` },
    });
  });
  afterAll(async () => {
    await app?.quit();
    server?.close();
    rmSync(home, { recursive: true, force: true, maxRetries: 10 });
  });

  it("downloads the engine, the model and the checker with progress, then reports them", async () => {
    const r = await app.executeAsync<{
      status: Record<string, unknown>;
      stages: string[];
      last: { stage: string; received: number; total: number } | undefined;
    }>(
      `const done = arguments[arguments.length - 1];
       const b = window.__pelundra;
       const stages = [];
       let last;
       b.listen("engine-install-progress", (e) => {
         if (stages[stages.length - 1] !== e.payload.stage) stages.push(e.payload.stage);
         if (e.payload.stage === "model") last = e.payload;
       });
       b.invoke("engine_install").then((status) => done({ status, stages, last }),
                                        (err) => done({ status: { err }, stages, last }));`,
    );
    const dir = join(home, ".pelundra", "engine");
    expect(r.status).toMatchObject({
      cli: join(dir, "pelundra-engine"),
      model: join(dir, "madlad-q3km.gguf"),
      judge: join(dir, "minilm-q4.gguf"),
    });
    expect(r.stages).toEqual(["engine", "model", "judge", "done"]);
    // The model's last event reports the whole file.
    expect(r.last).toEqual({ stage: "model", received: MODEL_BYTES, total: MODEL_BYTES });
    expect(statSync(join(dir, "madlad-q3km.gguf")).size).toBe(MODEL_BYTES);
    const status = await app.executeAsync<Record<string, unknown>>(
      `const done = arguments[arguments.length - 1];
       window.__pelundra.invoke("engine_status").then(done, (err) => done({ err }));`,
    );
    expect(status).toMatchObject({
      cli: join(dir, "pelundra-engine"),
      judge: join(dir, "minilm-q4.gguf"),
    });
  }, 300_000);
});
