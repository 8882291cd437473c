import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { BUILD_DIR } from "./desktop-session";
import { startApp, type AppHandle } from "./harness";

async function invoke(app: AppHandle, cmd: string, args: unknown = {}): Promise<unknown> {
  return app.executeAsync(
    `const done = arguments[arguments.length - 1];
     window.__pelundra.invoke(arguments[0], arguments[1]).then((ok) => done({ ok }), (err) => done({ err }));`,
    cmd,
    args,
  );
}

describe("the local engine from a page", () => {
  const files = mkdtempSync(join(tmpdir(), "pelundra-engine-"));
  let app: AppHandle;
  beforeAll(async () => {
    writeFileSync(join(files, "model"), "");
    writeFileSync(join(files, "judge"), "");
    app = await startApp({
      env: {
        PELUNDRA_ENGINE_CLI: join(BUILD_DIR, "tests/support/fake-engine/pelundra-fake-engine"),
        PELUNDRA_ENGINE_MODEL: join(files, "model"),
        PELUNDRA_ENGINE_JUDGE: join(files, "judge"),
      },
    });
  });
  afterAll(async () => {
    await app?.dispose();
    rmSync(files, { recursive: true, force: true });
  });

  it("reports the engine as installed with no daemon running yet", async () => {
    const status = (await invoke(app, "engine_status")) as { ok: Record<string, unknown> };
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
    expect(status.ok).toMatchObject({
      cli: join(BUILD_DIR, "tests/support/fake-engine/pelundra-fake-engine"),
      model: join(files, "model"),
      judge: join(files, "judge"),
      daemonLive: false,
    });
  });

  it("translates through the daemon and tells the page how the start went", async () => {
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
