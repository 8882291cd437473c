import { existsSync, readFileSync } from "node:fs";
import { createServer, type Server } from "node:http";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startApp, type AppHandle } from "./harness";

async function invoke(app: AppHandle, cmd: string, args: unknown): Promise<unknown> {
  return app.executeAsync(
    `const done = arguments[arguments.length - 1];
     window.__pelundra.invoke(arguments[0], arguments[1]).then((ok) => done({ ok }), (err) => done({ err }));`,
    cmd,
    args,
  );
}

describe("quitting during a long command", () => {
  let silent: Server;
  let app: AppHandle;
  let origin = "";
  let asked = false;
  beforeAll(async () => {
    // Takes the request and never answers: the command's body stays busy on the pool.
    silent = createServer(() => {
      asked = true;
    });
    await new Promise<void>((r) => silent.listen(0, "127.0.0.1", r));
    const addr = silent.address();
    origin = `http://127.0.0.1:${typeof addr === "object" && addr ? addr.port : 0}`;
    app = await startApp({ env: { PELUNDRA_ORIGIN: origin } });
  });
  afterAll(async () => {
    await app?.dispose();
    silent?.closeAllConnections();
    silent?.close();
  });

  it("ends at once while a body still runs on the pool", async () => {
    await app.execute(
      `window.__pelundra.invoke("net_request",
         { req: { method: "GET", url: arguments[0] + "/slow", headers: {}, body: null } })`,
      origin,
    );
    for (let t = 0; !asked && t < 30_000; t += 50) await new Promise((r) => setTimeout(r, 50));
    expect(asked).toBe(true);
    expect(await app.signal("SIGTERM", 5000)).toBe(true);
  });
});

describe("file, picture and site commands from a page", () => {
  let app: AppHandle;
  let server: Server;
  let origin = "";
  beforeAll(async () => {
    server = createServer((req, res) => {
      res.writeHead(200, { "content-type": "application/json", "x-site": "yes" });
      res.end(JSON.stringify({ path: req.url, method: req.method }));
    });
    await new Promise<void>((r) => server.listen(0, "127.0.0.1", r));
    const addr = server.address();
    origin = `http://127.0.0.1:${typeof addr === "object" && addr ? addr.port : 0}`;
    app = await startApp({ env: { PELUNDRA_ORIGIN: origin } });
  });
  afterAll(async () => {
    await app?.dispose();
    server?.close();
  });

  it("writes a batch output file atomically under the batch folder", async () => {
    const r = (await invoke(app, "batch_write", {
      folder: "run-1",
      name: "notes.de.txt",
      text: "Hallo Welt",
    })) as { ok: string };
    const expected = join(app.home, "Pelundra", "run-1", "notes.de.txt");
    expect(r).toEqual({ ok: expected });
    expect(readFileSync(expected, "utf8")).toBe("Hallo Welt");
    // Another write of the name takes a name of its own; a correction replaces the file.
    const again = { folder: "run-1", name: "notes.de.txt", text: "Zweite" };
    expect(await invoke(app, "batch_write", again)).toEqual({
      ok: join(app.home, "Pelundra", "run-1", "notes.de (2).txt"),
    });
    expect(await invoke(app, "batch_write", { ...again, replace: true })).toEqual({ ok: expected });
    expect(readFileSync(expected, "utf8")).toBe("Zweite");
    expect(await invoke(app, "batch_write", { ...again, replace: "yes" })).toEqual({
      err: "invalid args `replace` for command `batch_write`: expected a boolean, got a string",
    });
    expect(
      await invoke(app, "batch_write", { folder: "run-1", name: "x", bytes: [1, 256] }),
    ).toEqual({
      err: "invalid args `bytes` for command `batch_write`: expected an array of integers from 0 to 255",
    });
  });

  it("keeps a job file until it is cleared", async () => {
    expect(await invoke(app, "job_load", { key: "doc-1" })).toEqual({ ok: null });
    expect(await invoke(app, "job_save", { key: "doc-1", json: '{"done":3}' })).toEqual({
      ok: null,
    });
    expect(await invoke(app, "job_load", { key: "doc-1" })).toEqual({ ok: '{"done":3}' });
    expect(await invoke(app, "job_clear", { key: "doc-1" })).toEqual({ ok: null });
    expect(await invoke(app, "job_load", { key: "doc-1" })).toEqual({ ok: null });
  });

  it("reads the text of a picture", async () => {
    const png = readFileSync("tests/support/fixtures/ocr/two_lines.png").toString("base64");
    const r = (await invoke(app, "ocr_file", { imageBase64: png })) as { ok: string };
    expect(r.ok).toBe("Hello World\nReading pictures");
    // Small interface text, a light title on a dark bar and white labels on coloured buttons.
    const ui = readFileSync("tests/support/fixtures/ocr/interface.png").toString("base64");
    const lines = ((await invoke(app, "ocr_file", { imageBase64: ui })) as { ok: string }).ok.split(
      "\n",
    );
    for (const want of ["Export settings", "Open folder after export", "Open folder", "Export"]) {
      expect(lines).toContain(want);
    }
    const bad = (await invoke(app, "ocr_file", { imageBase64: "bm90IGEgcGljdHVyZQ==" })) as {
      err: string;
    };
    expect(bad.err).toMatch(/^that file is not an image this app can read: /);
  });

  it("sends a site request through the proxy and refuses other origins", async () => {
    const r = (await invoke(app, "net_request", {
      req: { method: "GET", url: `${origin}/api/auth/me`, headers: {}, body: null },
    })) as { ok: { status: number; body: string; headers: Record<string, string> } };
    expect(r.ok.status).toBe(200);
    expect(JSON.parse(r.ok.body)).toEqual({ path: "/api/auth/me", method: "GET" });
    expect(r.ok.headers["x-site"]).toBe("yes");
    const refused = (await invoke(app, "net_request", {
      req: { method: "GET", url: "http://127.0.0.1:1/x", headers: {}, body: null },
    })) as { err: string };
    expect(refused).toEqual({ err: "refused: http://127.0.0.1:1/x is not the Pelundra site" });
    expect(existsSync(join(app.home, "Pelundra"))).toBe(true);
  });
});
