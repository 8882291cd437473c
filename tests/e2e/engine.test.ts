import {
  chmodSync,
  copyFileSync,
  existsSync,
  mkdirSync,
  mkdtempSync,
  rmSync,
  truncateSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { BUILD_DIR } from "./desktop-session";
import { startDownloadServer, type DownloadServer } from "./download-server";
import { realEngine, standInEngine, type EngineFiles } from "./engines";
import { Keys, removeHome, startApp, type AppHandle } from "./harness";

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
      "engineBytes",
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

async function translateFromTheTab(app: AppHandle, text: string): Promise<string> {
  await app.click("#input");
  await app.press(Keys.Control, "a");
  await app.type("#input", text);
  await app.execute(`document.getElementById("error").textContent = ""`);
  await app.press(Keys.Control, Keys.Enter);
  return app.waitFor<string>(
    `const t = document.getElementById("error").textContent;
     return !document.getElementById("translate").disabled && t;`,
    60_000,
  );
}

const REINSTALL =
  "Open Settings, press “Remove language pack and engine”, then download it again from the screen that follows.";

describe("a language pack of the right size that is no model, with the engine program", () => {
  const home = mkdtempSync(join(tmpdir(), "pelundra-damaged-"));
  const dir = join(home, ".pelundra", "engine");
  const model = join(dir, "madlad-q3km.gguf");
  let downloads: DownloadServer;
  let app: AppHandle;
  beforeAll(async () => {
    // What a resumed download can leave: the pack's exact size, another file's bytes.
    mkdirSync(dir, { recursive: true });
    writeFileSync(model, "");
    truncateSync(model, 1405763008);
    // No checker to download, so page start-up starts no daemon.
    downloads = await startDownloadServer();
    app = await startApp({
      home,
      env: {
        PELUNDRA_ENGINE_CLI: join(BUILD_DIR, "src/engine-program/pelundra-engine"),
        PELUNDRA_PACK_BASE_URL: downloads.env.PELUNDRA_PACK_BASE_URL,
      },
    });
    await app.find("#main-ui.visible", 60_000);
  });
  afterAll(async () => {
    await app?.dispose();
    downloads?.close();
    removeHome(home);
  });

  it("shows the engine's own reason, and the way back through Settings works", async () => {
    const shown = await translateFromTheTab(app, "Hello there.");
    await app.screenshot("translate-damaged-pack");
    // The engine's reason names the file and what its reader found wrong with it.
    const reason = `the engine says: ${model} is not a readable GGUF model file (`;
    expect(shown.startsWith(`The language pack on this machine cannot be loaded — ${reason}`)).toBe(
      true,
    );
    expect(shown.endsWith(`). ${REINSTALL}`)).toBe(true);
    expect(shown).not.toMatch(/first-run/);

    await app.click("#tab-settings");
    await app.click("#set-remove");
    await app.click("#set-remove-yes");
    await app.find("#install.visible");
    expect(existsSync(model)).toBe(false);
  });
});

describe("the engine program removed while Pelundra runs", () => {
  const home = mkdtempSync(join(tmpdir(), "pelundra-gone-"));
  const files = mkdtempSync(join(tmpdir(), "pelundra-gone-files-"));
  let downloads: DownloadServer;
  let env: Record<string, string>;
  let app: AppHandle;
  beforeAll(async () => {
    const engine = standInEngine(files);
    const program = join(files, "pelundra-engine");
    copyFileSync(engine.program, program);
    chmodSync(program, 0o755);
    // No checker to download, so page start-up starts no daemon; the engine archive is there
    // for the reinstall.
    downloads = await startDownloadServer();
    env = { PELUNDRA_ENGINE_CLI: program, PELUNDRA_ENGINE_MODEL: engine.model, ...downloads.env };
    app = await startApp({ home, env });
    await app.find("#main-ui.visible", 60_000);
    rmSync(program);
  });
  afterAll(async () => {
    await app?.dispose();
    downloads?.close();
    removeHome(home);
    rmSync(files, { recursive: true, force: true });
  });

  it("says the program is missing and how to reinstall, on the first try and on a retry", async () => {
    const expected =
      "The translation engine program is missing from this machine. Quit Pelundra and open it again: it starts on its install screen, where Download & install fetches only the engine — the language pack is kept.";
    expect(await translateFromTheTab(app, "Hello there.")).toBe(expected);
    await app.screenshot("translate-engine-missing");
    expect(await translateFromTheTab(app, "Hello again.")).toBe(expected);
  });

  it("opens again on the install screen, which brings back the engine and translates", async () => {
    await app.quit();
    app = await startApp({ home, env });
    await app.find("#install.visible", 60_000);
    await app.click("#install-btn");
    await app.find("#main-ui.visible", 60_000);
    expect(existsSync(join(home, ".pelundra", "engine", "pelundra-engine"))).toBe(true);
    await app.click("#input");
    await app.type("#input", "Hello there.");
    await app.press(Keys.Control, Keys.Enter);
    const result = await app.waitFor<string>(
      `const t = document.getElementById("result").textContent;
       return !document.getElementById("translate").disabled && /Hello there\./.test(t) && t;`,
      60_000,
    );
    expect(result).toMatch(/^\[[a-z]{3}_[A-Za-z]{4}\] Hello there\.$/);
  });
});
