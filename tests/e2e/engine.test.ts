import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startApp, type AppHandle } from "./harness";
import { STAND_IN_CLI, standInEngine } from "./stand-in";

async function invoke(app: AppHandle, cmd: string, args: unknown = {}): Promise<unknown> {
  return app.executeAsync(
    `const done = arguments[arguments.length - 1];
     window.__pelundra.invoke(arguments[0], arguments[1]).then((ok) => done({ ok }), (err) => done({ err }));`,
    cmd,
    args,
  );
}

describe("the local engine from a page", () => {
  const engine = standInEngine();
  let app: AppHandle;
  beforeAll(async () => {
    app = await startApp({ env: engine.env });
  });
  afterAll(async () => {
    await app?.dispose();
    engine.remove();
  });

  it("reports the engine as installed; the page's checker probe has started the daemon", async () => {
    let status: unknown;
    for (let t = 0; t < 10_000; t += 100) {
      status = ((await invoke(app, "engine_status")) as { ok: Record<string, unknown> }).ok;
      if ((status as { daemonLive?: boolean }).daemonLive) break;
      await new Promise((r) => setTimeout(r, 100));
    }
    expect(status).toMatchObject({
      cli: STAND_IN_CLI,
      model: engine.model,
      judge: engine.judge,
      daemonLive: true,
    });
  });

  it("translates through a fresh daemon and tells the page how the start went", async () => {
    // Removing the engine stops the daemon; the stand-in's files live outside the engine folder.
    expect(await invoke(app, "engine_uninstall")).toEqual({ ok: 0 });
    expect(await invoke(app, "engine_status")).toMatchObject({ ok: { daemonLive: false } });
    const r = await app.executeAsync<{ text: unknown; states: string[] }>(
      `const done = arguments[arguments.length - 1];
       const b = window.__pelundra;
       const states = [];
       b.listen("engine-daemon-state", (e) => states.push(e.payload.state));
       b.invoke("engine_translate", { text: "Hello", target: "deu_Latn" })
         .then((text) => done({ text, states }), (err) => done({ text: { err }, states }));`,
    );
    expect(r).toEqual({ text: "[deu_Latn] Hello", states: ["starting", "ready"] });
    expect(await invoke(app, "engine_status")).toMatchObject({ ok: { daemonLive: true } });
  });

  it("returns checker vectors and refuses bad arguments before the engine", async () => {
    const r = (await invoke(app, "engine_embed", { texts: ["a cat", "a cat sat"] })) as {
      ok: number[][];
    };
    expect(r.ok).toHaveLength(2);
    expect(r.ok[0]).toHaveLength(384);
    expect(
      await invoke(app, "engine_translate", { text: "x", target: "deu_Latn", timeoutMs: "5" }),
    ).toEqual({
      err: "invalid args `timeoutMs` for command `engine_translate`: expected an unsigned integer, got a string",
    });
  });
});
