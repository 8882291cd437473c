import { chmodSync, mkdirSync, readFileSync, writeFileSync, existsSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startApp, type AppHandle } from "./harness";

// Runs `body` (an async function of the bridge) in the page and returns {ok, value} or {err}.
async function inPage<T>(app: AppHandle, body: string): Promise<T> {
  return app.executeAsync<T>(
    `const done = arguments[arguments.length - 1];
     const b = window.__pelundra;
     (async () => { ${body} })().then((value) => done({ ok: value }), (e) => done({ err: e, type: typeof e }));`,
  );
}

describe("commands and events between pages and native code", () => {
  let app: AppHandle;
  let bin: string;
  beforeAll(async () => {
    // A stand-in xdg-open that records its arguments, one per line.
    const base = `/tmp/pelundra-e2e-bin-${process.pid}`;
    bin = join(base, "bin");
    mkdirSync(bin, { recursive: true });
    writeFileSync(
      join(bin, "xdg-open"),
      `#!/bin/sh\nprintf '%s\\n' "$#" "$@" > "${base}/opened"\n`,
    );
    chmodSync(join(bin, "xdg-open"), 0o755);
    app = await startApp({ env: { PATH: `${bin}:${process.env.PATH}` } });
  });
  afterAll(async () => {
    await app?.dispose();
  });

  it("answers a command with its value and a bad argument with the exact error string", async () => {
    expect(await inPage(app, `return b.invoke("app.version")`)).toEqual({ ok: "0.1.0" });
    expect(await inPage(app, `return b.invoke("open_external", { url: 5 })`)).toEqual({
      err: "invalid args `url` for command `open_external`: expected a string, got an unsigned integer",
      type: "string",
    });
    expect(
      await inPage(app, `return b.invoke("open_external", { url: "http://x.test/" })`),
    ).toEqual({ err: "only https links open externally", type: "string" });
    expect(await inPage(app, `return b.invoke("Open_external", {})`)).toEqual({
      err: "command Open_external not found",
      type: "string",
    });
  });

  it("opens an https link with xdg-open and the link as its only argument", async () => {
    const url = "https://pelundra.app/help; echo pwned $(id)";
    expect(
      await inPage(app, `return b.invoke("open_external", { url: ${JSON.stringify(url)} })`),
    ).toEqual({
      ok: null,
    });
    const opened = join(bin, "..", "opened");
    for (let i = 0; i < 100 && !existsSync(opened); i++)
      await new Promise((r) => setTimeout(r, 50));
    expect(readFileSync(opened, "utf8")).toBe(`1\n${url}\n`);
  });

  it("delivers a native event to a listening page, payload intact", async () => {
    const payload = { text: "</script>\u2028\"quotes\" 'and' `ticks` ${x}", n: 3 };
    const got = await inPage<{ ok: unknown }>(
      app,
      `const seen = new Promise((resolve) => b.listen("e2e-event", (e) => resolve(e)));
       await b.invoke("event.listen", { event: "e2e-event" });
       await b.invoke("event.emit", { event: "e2e-event", payload: ${JSON.stringify(payload)} });
       return await seen;`,
    );
    expect(got).toEqual({ ok: { event: "e2e-event", payload } });
  });

  it("refuses a layer command that no rule allows for the window", async () => {
    expect(await inPage(app, `return b.invoke("window.close")`)).toEqual({
      err: "window.close not allowed on window main",
      type: "string",
    });
    expect(await inPage(app, `return b.invoke("window.isVisible")`)).toEqual({ ok: true });
  });
});
