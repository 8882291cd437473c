import { existsSync, mkdtempSync, readFileSync, statSync } from "node:fs";
import { type ServerResponse } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { megabytesText } from "../../web/ui/texts";
import { BUILD_DIR } from "./desktop-session";
import { startDownloadServer, type DownloadServer } from "./download-server";
import { realEngine, type EngineFiles } from "./engines";
import { Keys, removeHome, startApp, type AppHandle } from "./harness";

const MODEL_BYTES = 1405763008;
const JUDGE_BYTES = 124835104;
const HELD_AFTER = 64 << 20;

// Streams `size` bytes of a repeating pattern from a "bytes=N-" range. With `holdAt`, it stops
// after that many bytes and waits until `hold` resolves or the client goes away.
function servePattern(
  res: ServerResponse,
  size: number,
  range: string | undefined,
  holdAt?: number,
  hold?: Promise<void>,
): void {
  const start = Number(/^bytes=(\d+)-$/.exec(range ?? "")?.[1] ?? 0);
  const headers: Record<string, string | number> = {
    "content-type": "application/octet-stream",
    "content-length": size - start,
  };
  if (start > 0) headers["content-range"] = `bytes ${start}-${size - 1}/${size}`;
  res.writeHead(start > 0 ? 206 : 200, headers);
  const chunk = Buffer.alloc(1 << 20, 0x5a);
  let sent = start;
  let held = holdAt === undefined;
  const pump = (): void => {
    while (sent < size && !res.destroyed) {
      if (!held && sent >= holdAt!) {
        held = true;
        void hold!.then(pump);
        return;
      }
      const n = Math.min(size - sent, chunk.length);
      sent += n;
      if (!res.write(n === chunk.length ? chunk : chunk.subarray(0, n))) {
        res.once("drain", pump);
        return;
      }
    }
    if (!res.destroyed) res.end();
  };
  pump();
}

const text = (app: AppHandle, id: string) =>
  app.execute<string>(`return document.getElementById(arguments[0]).textContent`, id);
const visible = (app: AppHandle, id: string) =>
  app.execute<boolean>(
    `return document.getElementById(arguments[0]).classList.contains("visible")`,
    id,
  );

describe("first run: installing the engine from the install screen", () => {
  const home = mkdtempSync(join(tmpdir(), "pelundra-install-"));
  const dir = join(home, ".pelundra", "engine");
  const modelRanges: string[] = [];
  let release!: () => void;
  const released = new Promise<void>((r) => (release = r));
  let downloads: DownloadServer;
  let app: AppHandle;
  beforeAll(async () => {
    downloads = await startDownloadServer((file, req, res) => {
      if (file === "madlad-q3km.gguf") {
        modelRanges.push(req.headers.range ?? "");
        // The first attempt stalls part way, so the test can press Cancel during it.
        if (modelRanges.length === 1)
          servePattern(res, MODEL_BYTES, req.headers.range, HELD_AFTER, released);
        else servePattern(res, MODEL_BYTES, req.headers.range);
      } else if (file === "minilm-q4.gguf") {
        servePattern(res, JUDGE_BYTES, req.headers.range);
      } else {
        res.writeHead(404).end();
      }
    });
    app = await startApp({ home, env: downloads.env });
  });
  afterAll(async () => {
    release();
    await app?.quit();
    downloads?.close();
    removeHome(home);
  });

  it("opens on the install screen when no engine is installed", async () => {
    await app.waitFor(`return document.getElementById("install").classList.contains("visible")`);
    expect(await visible(app, "main-ui")).toBe(false);
    expect(await text(app, "install-pitch")).toBe(
      "A one-time download of about 1.5 GB — the language pack (1.4 GB) and its checker (125 MB). After it, every translation runs on this machine — nothing you translate leaves it, it works offline. Cancel keeps what is downloaded, and Download picks up where it stopped.",
    );
    expect(await app.text("#install-btn")).toBe("Download & install");
    await app.screenshot("install-screen");
  });

  it("keeps the main interface's keys to it while the install screen shows", async () => {
    await app.press(Keys.Control, "k");
    await app.press(Keys.Control, "0");
    expect(await app.execute(`return document.getElementById("cmdk").hidden`)).toBe(true);
    // The hidden main interface stays on the Translate tab for when it appears.
    expect(await app.execute(`return document.getElementById("view-settings").hidden`)).toBe(true);
    expect(await app.execute(`return document.getElementById("view-translate").hidden`)).toBe(
      false,
    );
  });

  it("shows the language pack's progress, and pauses on Cancel keeping what arrived", async () => {
    await app.click("#install-btn");
    const label = await app.waitFor<string>(
      `const t = document.getElementById("progress-label").textContent;
       return /^Downloading language pack \\(1\\.4 GB\\)… [1-9]\\d* MB \\/ 1\\.4 GB/.test(t) && t;`,
      30_000,
    );
    expect(label).toMatch(/MB \/ 1\.4 GB/);
    expect(await app.execute(`return document.getElementById("install-btn").disabled`)).toBe(true);
    await app.screenshot("install-progress");

    await app.click("#install-cancel");
    await app.waitFor(
      `return document.getElementById("progress-label").textContent === "Paused — what is downloaded is kept."`,
      30_000,
    );
    expect(await app.text("#install-btn")).toBe("Continue download");
    expect(await app.execute(`return document.getElementById("install-btn").disabled`)).toBe(false);
    expect(await app.execute(`return document.getElementById("install-cancel").hidden`)).toBe(true);
    expect(await text(app, "install-error")).toBe("");
    expect(statSync(join(dir, "madlad-q3km.gguf")).size).toBeGreaterThanOrEqual(HELD_AFTER);
    await app.screenshot("install-paused");
  });

  it("continues where it stopped and ends on the main interface", async () => {
    release();
    const kept = statSync(join(dir, "madlad-q3km.gguf")).size;
    await app.click("#install-btn");
    await app.waitFor(
      `return document.getElementById("main-ui").classList.contains("visible")`,
      120_000,
    );
    expect(await visible(app, "install")).toBe(false);
    expect(await app.execute(`return document.activeElement.id`)).toBe("input");
    expect(modelRanges).toEqual(["", `bytes=${kept}-`]);
    expect(statSync(join(dir, "madlad-q3km.gguf")).size).toBe(MODEL_BYTES);
    expect(statSync(join(dir, "minilm-q4.gguf")).size).toBe(JUDGE_BYTES);
    expect(existsSync(join(dir, "pelundra-engine"))).toBe(true);
    await app.screenshot("main-interface-after-install");
  }, 180_000);

  it("after removing the engine in Settings, installs again without a restart", async () => {
    await app.click("#tab-settings");
    await app.click("#set-remove");
    await app.click("#set-remove-yes");
    await app.waitFor(`return document.getElementById("install").classList.contains("visible")`);
    // The screen is as a first launch shows it, not as the finished install left it.
    expect(await app.text("#install-btn")).toBe("Download & install");
    expect(await app.execute(`return document.getElementById("install-btn").disabled`)).toBe(false);
    expect(await visible(app, "progress-wrap")).toBe(false);
    expect(await text(app, "progress-label")).toBe("");
    expect(await text(app, "install-error")).toBe("");
    expect(existsSync(join(dir, "madlad-q3km.gguf"))).toBe(false);
    await app.screenshot("install-after-removal-same-session");

    await app.click("#install-btn");
    await app.waitFor(
      `return document.getElementById("main-ui").classList.contains("visible")`,
      120_000,
    );
    expect(modelRanges.at(-1)).toBe("");
    expect(statSync(join(dir, "madlad-q3km.gguf")).size).toBe(MODEL_BYTES);
    // Back on the Translate tab with the text box ready, as after the first install.
    expect(await app.execute(`return document.activeElement.id`)).toBe("input");
  }, 180_000);
});

describe("an install that fails tells what happened and what a retry can do", () => {
  const home = mkdtempSync(join(tmpdir(), "pelundra-install-fail-"));
  const model = join(home, ".pelundra", "engine", "madlad-q3km.gguf");
  const BROKEN_AFTER = 8 << 20;
  // How the pack server answers each request for the model, in turn.
  const answers: ((res: ServerResponse) => void)[] = [
    // Busy before a byte of the pack has arrived.
    (res) => res.writeHead(503, { "content-type": "text/plain" }).end("busy"),
    // The connection breaks part way through the pack.
    (res) => {
      res.writeHead(200, {
        "content-type": "application/octet-stream",
        "content-length": MODEL_BYTES,
      });
      res.write(Buffer.alloc(BROKEN_AFTER, 0x5a), () => res.destroy());
    },
    (res) => res.writeHead(503, { "content-type": "text/plain" }).end("busy"),
    // Some other, small file, whole and with its length stated, whatever range is asked for.
    (res) =>
      res
        .writeHead(200, { "content-type": "application/octet-stream", "content-length": 1000 })
        .end(Buffer.alloc(1000, 0x41)),
  ];
  let downloads: DownloadServer;
  let app: AppHandle;
  beforeAll(async () => {
    downloads = await startDownloadServer((file, _req, res) => {
      if (file === "madlad-q3km.gguf" && answers.length > 0) answers.shift()!(res);
      else res.writeHead(404).end();
    });
    app = await startApp({ home, env: downloads.env });
    await app.waitFor(`return document.getElementById("install").classList.contains("visible")`);
  });
  afterAll(async () => {
    await app?.quit();
    downloads?.close();
    removeHome(home);
  });

  const attempt = async (shot: string) => {
    await app.click("#install-btn");
    await app.waitFor(
      `return document.getElementById("install-error").textContent !== "" &&
              !document.getElementById("install-btn").disabled`,
      60_000,
    );
    await app.screenshot(shot);
    return {
      error: await text(app, "install-error"),
      label: await text(app, "progress-label"),
      progressShown: await visible(app, "progress-wrap"),
      button: await app.text("#install-btn"),
    };
  };
  let kept = 0;
  const RESUMES = " It picks up where it stopped, so nothing already fetched is downloaded twice.";

  it("after a server error before any of the pack arrived, promises no resume", async () => {
    const r = await attempt("install-failed-nothing-kept");
    expect(r.error).toBe(
      "That didn't finish. The server is unavailable right now — try again later.",
    );
    expect(r.label).toBe("");
    expect(r.button).toBe("Download & install");
    expect(existsSync(model)).toBe(false);
  });

  it("after a broken connection, leaves no stale progress and promises the resume it keeps", async () => {
    const r = await attempt("install-failed-connection");
    expect(r.label).toBe("");
    expect(r.progressShown).toBe(false);
    expect(r.error.startsWith("That didn't finish. ")).toBe(true);
    expect(r.error.endsWith(RESUMES)).toBe(true);
    expect(r.button).toBe("Continue download");
    kept = statSync(model).size;
    expect(kept).toBeGreaterThan(0);
  });

  it("after a server error, says the server is unavailable and to try later", async () => {
    const r = await attempt("install-failed-server-error");
    expect(r.error).toBe(
      "That didn't finish. The server is unavailable right now — try again later." + RESUMES,
    );
    expect(r.error).not.toMatch(/connection/i);
    expect(r.label).toBe("");
    expect(statSync(model).size).toBe(kept);
  });

  it("after a whole file of the wrong size, says a retry will not help and promises no resume", async () => {
    const r = await attempt("install-failed-wrong-file");
    expect(r.error).toBe(
      "That didn't finish. The server's file is not the expected language pack (its size is wrong), so retrying will not help — tell Support, and try again once the server is fixed.",
    );
    expect(r.label).toBe("");
    expect(r.progressShown).toBe(false);
    expect(r.button).toBe("Download & install");
    expect(existsSync(model)).toBe(false);
  });
});

describe("installing the engine program this build made, with models the user already has", () => {
  const home = mkdtempSync(join(tmpdir(), "pelundra-install-local-"));
  const models = mkdtempSync(join(tmpdir(), "pelundra-models-"));
  let engine: EngineFiles;
  let app: AppHandle;
  beforeAll(async () => {
    engine = realEngine(models);
    // No engine base address: the archive beside the executable is the only source, and the
    // models are named by the environment, so nothing is downloaded at all.
    app = await startApp({
      home,
      env: { PELUNDRA_ENGINE_MODEL: engine.model, PELUNDRA_ENGINE_JUDGE: engine.judge },
    });
  });
  afterAll(async () => {
    await app?.quit();
    removeHome(home);
    removeHome(models);
  });

  it("says it fetches only the engine program, with the size of its archive", async () => {
    await app.waitFor(`return document.getElementById("install").classList.contains("visible")`);
    const archive = statSync(join(BUILD_DIR, "translate-linux-x64.tar.gz")).size;
    expect(await app.text("#install h2")).toBe("Pelundra needs its translation engine");
    expect(await text(app, "install-pitch")).toBe(
      `The language pack is already on this machine; what is left is about ${megabytesText(archive)} — the translation engine program. After it, every translation runs on this machine — nothing you translate leaves it, it works offline.`,
    );
    await app.screenshot("install-screen-engine-only");
  });

  it("unpacks the engine from beside the application and translates with it", async () => {
    const r = await app.executeAsync<{ status: Record<string, unknown>; text: unknown }>(
      `const done = arguments[arguments.length - 1];
       const b = window.__pelundra;
       b.invoke("engine_install")
         .then((status) => b.invoke("engine_translate", { text: "hello world", target: "deu_Latn" })
           .then((text) => done({ status, text }), (err) => done({ status, text: { err } })),
           (err) => done({ status: { err }, text: null }));`,
    );
    const dir = join(home, ".pelundra", "engine");
    expect(r.status).toMatchObject({
      cli: join(dir, "pelundra-engine"),
      model: engine.model,
      judge: engine.judge,
    });
    expect(statSync(join(dir, "pelundra-engine")).mode & 0o777).toBe(0o755);
    expect(readFileSync(join(dir, ".engine-build"), "utf8")).toBe("2026-09-06");
    expect(r.text).toBe(engine.translation("hello world", "deu_Latn"));
  });
});
