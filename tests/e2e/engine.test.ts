import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { realEngine, standInEngine, type EngineFiles } from "./engines";
import { startApp, type AppHandle } from "./harness";

async function invoke(app: AppHandle, cmd: string, args: unknown = {}): Promise<unknown> {
  return app.executeAsync(
    `const done = arguments[arguments.length - 1];
     window.__pelundra.invoke(arguments[0], arguments[1]).then((ok) => done({ ok }), (err) => done({ err }));`,
    cmd,
    args,
  );
}

describe.each([
  ["the stand-in engine", standInEngine],
  ["the engine program", realEngine],
])("the local engine from a page, with %s", (_name, makeEngine) => {
  const files = mkdtempSync(join(tmpdir(), "pelundra-engine-"));
  let engine: EngineFiles;
  let app: AppHandle;
  beforeAll(async () => {
    engine = makeEngine(files);
    app = await startApp({
      env: {
        PELUNDRA_ENGINE_CLI: engine.program,
        PELUNDRA_ENGINE_MODEL: engine.model,
        PELUNDRA_ENGINE_JUDGE: engine.judge,
      },
    });
  });
  afterAll(async () => {
    await app?.dispose();
    rmSync(files, { recursive: true, force: true });
  });

  it("reports the engine as installed; the page's checker probe has started the daemon", async () => {
    let status: unknown;
    for (let t = 0; t < 30_000; t += 100) {
      status = ((await invoke(app, "engine_status")) as { ok: Record<string, unknown> }).ok;
      if ((status as { daemonLive?: boolean }).daemonLive) break;
      await new Promise((r) => setTimeout(r, 100));
    }
    // The page sees the record's keys in their own order, not sorted.
    const keys = await app.executeAsync(
      `const done = arguments[arguments.length - 1];
       window.__pelundra.invoke("engine_status").then((s) => done(Object.keys(s)), (e) => done(e));`,
    );
    expect(keys).toEqual([
      "platformSupported",
      "cli",
      "model",
      "judge",
      "daemonLive",
      "gpuLayers",
      "lastGpuLayers",
      "gpuLayersRequested",
      "modelBytes",
      "judgeBytes",
    ]);
    expect(status).toMatchObject({
      cli: engine.program,
      model: engine.model,
      judge: engine.judge,
      daemonLive: true,
    });
  });

  it("translates through a fresh daemon and tells the page how the start went", async () => {
    // Removing the engine stops the daemon; the engine's files live outside the engine folder.
    expect(await invoke(app, "engine_uninstall")).toEqual({ ok: 0 });
    expect(await invoke(app, "engine_status")).toMatchObject({ ok: { daemonLive: false } });
    const r = await app.executeAsync<{ text: unknown; states: string[] }>(
      `const done = arguments[arguments.length - 1];
       const b = window.__pelundra;
       const states = [];
       b.listen("engine-daemon-state", (e) => states.push(e.payload.state));
       b.invoke("engine_translate", { text: "hello world", target: "deu_Latn" })
         .then((text) => done({ text, states }), (err) => done({ text: { err }, states }));`,
    );
    expect(r).toEqual({
      text: engine.translation("hello world", "deu_Latn"),
      states: ["starting", "ready"],
    });
    expect(await invoke(app, "engine_status")).toMatchObject({ ok: { daemonLive: true } });
  });

  it("returns checker vectors and refuses bad arguments before the engine", async () => {
    const texts = ["the cat sat on the mat.", "a dog ran"];
    const r = (await invoke(app, "engine_embed", { texts })) as { ok: number[][] };
    expect(r.ok).toHaveLength(2);
    texts.forEach((text, i) => {
      const v = r.ok[i] ?? [];
      expect(v).toHaveLength(384);
      const want = engine.vector(text);
      if (want) v.forEach((x, k) => expect(Math.abs(x - (want[k] ?? 0))).toBeLessThan(1e-4));
    });
    expect(
      await invoke(app, "engine_translate", { text: "x", target: "deu_Latn", timeoutMs: "5" }),
    ).toEqual({
      err: "invalid args `timeoutMs` for command `engine_translate`: expected an unsigned integer, got a string",
    });
  });
});
