// The Settings tab over an engine installed in the engine folder: its facts and files, help links,
// preferences that last to the next launch, and removing the engine.
import {
  chmodSync,
  copyFileSync,
  existsSync,
  lstatSync,
  mkdirSync,
  mkdtempSync,
  readdirSync,
  readFileSync,
  truncateSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { BUILD_DIR } from "./desktop-session";
import { Keys, removeHome, startApp, type AppHandle } from "./harness";

const MODEL_BYTES = 1405763008;
const JUDGE_BYTES = 124835104;

/** The stand-in engine installed as an install leaves it: the program and full-size models. */
function installStandIn(dir: string): void {
  mkdirSync(dir, { recursive: true });
  copyFileSync(
    join(BUILD_DIR, "tests/support/fake-engine/pelundra-fake-engine"),
    join(dir, "pelundra-engine"),
  );
  chmodSync(join(dir, "pelundra-engine"), 0o755);
  // Sparse files: the sizes are what makes a model count as installed.
  for (const [name, size] of [
    ["madlad-q3km.gguf", MODEL_BYTES],
    ["minilm-q4.gguf", JUDGE_BYTES],
  ] as const) {
    writeFileSync(join(dir, name), "");
    truncateSync(join(dir, name), size);
  }
}

/** A system browser that only writes down the links it was asked to open. */
function fakeBrowser(bin: string, opened: string): void {
  mkdirSync(bin, { recursive: true });
  const script = join(bin, "xdg-open");
  writeFileSync(
    script,
    `#!/usr/bin/env node\nrequire("fs").appendFileSync(${JSON.stringify(opened)}, process.argv[2] + "\\n");\n`,
  );
  chmodSync(script, 0o755);
}

const readText = (path: string) => (existsSync(path) ? readFileSync(path, "utf8") : "");

async function until(check: () => boolean, timeoutMs = 20_000): Promise<void> {
  for (let t = 0; t < timeoutMs && !check(); t += 100) await new Promise((r) => setTimeout(r, 100));
}

function regularFiles(dir: string): { count: number; bytes: number } {
  const files = readdirSync(dir)
    .map((name) => lstatSync(join(dir, name)))
    .filter((s) => s.isFile());
  return { count: files.length, bytes: files.reduce((sum, s) => sum + s.size, 0) };
}

/** Processes running a program from the engine folder. */
function enginesRunning(dir: string): number {
  return readdirSync("/proc")
    .filter((p) => /^\d+$/.test(p))
    .filter((p) => {
      try {
        return readFileSync(`/proc/${p}/cmdline`, "utf8").startsWith(dir);
      } catch {
        return false;
      }
    }).length;
}

const FACTS = `return [...document.querySelectorAll("#set-engine dt")].map(
  (dt) => dt.textContent + ": " + dt.nextElementSibling.textContent)`;

describe("the Settings tab with an installed engine", () => {
  const home = mkdtempSync(join(tmpdir(), "pelundra-settings-"));
  const dir = join(home, ".pelundra", "engine");
  const opened = join(home, "opened-links");
  let env: Record<string, string>;
  let app: AppHandle;

  const launch = async () => {
    app = await startApp({ home, env });
  };
  const shown = (id: string) =>
    app.waitFor(`return document.getElementById("${id}").classList.contains("visible")`, 20_000);

  beforeAll(async () => {
    installStandIn(dir);
    fakeBrowser(join(home, "bin"), opened);
    env = { PATH: `${join(home, "bin")}:${process.env.PATH ?? ""}` };
    await launch();
  });
  afterAll(async () => {
    await app?.quit();
    removeHome(home);
  });

  it("shows the engine's files, their size and that it is running", async () => {
    await shown("main-ui");
    // Start-up probes the checker, which starts the engine; the stand-in's log of that request
    // is the fourth file in the engine folder.
    const log = join(dir, "madlad-q3km.gguf.log");
    await until(() => readText(log).includes('"request"'));
    await app.click("#tab-settings");
    const facts = await app.waitFor<string[]>(
      `const f = (${FACTS.replace(/^return /, "() => ")})(); return f.length >= 5 && f;`,
    );
    const files = regularFiles(dir);
    expect(files.count).toBe(4);
    expect(files.bytes).toBeGreaterThan(1.525e9);
    expect(files.bytes).toBeLessThan(1.535e9);
    expect(facts).toEqual([
      "Engine: installed",
      "Language pack: installed",
      "Checker: installed — Best checks every sentence against the original",
      "On disk: 1.53 GB in 4 files",
      "Engine running now: yes",
      "Acceleration: CPU — the processor is doing the workThe graphics card was not asked for on this machine.",
    ]);
    expect(await app.text("#set-remove")).toBe("Remove language pack and engine (1.53 GB)");
    expect(await app.text("#set-version")).toBe("Pelundra 0.1.0 · Linux · 3bd567d90");
    // The facts, the removal and the help links, as a user scrolls down to them.
    await app.execute(`document.getElementById("set-engine-h").scrollIntoView()`);
    await app.screenshot("settings");
  });

  it("opens a help page in the system browser", async () => {
    await app.click("#set-help li:nth-child(4) .set-help__link");
    await until(() => readText(opened) !== "");
    expect(readText(opened)).toMatch(/^https:\/\/[^/\s]+\/support\n$/);
  });

  it("keeps the theme and the launch languages for the next launch", async () => {
    await app.click('#set-theme option[value="dark"]');
    await app.click('#set-to option[value="fra_Latn"]');
    expect(await app.execute(`return document.documentElement.dataset.theme`)).toBe("dark");
    await app.screenshot("settings-dark");
    await app.quit();
    await launch();
    await shown("main-ui");
    expect(await app.execute(`return document.documentElement.dataset.theme`)).toBe("dark");
    await app.click("#tab-settings");
    expect(await app.execute(`return document.getElementById("set-theme").value`)).toBe("dark");
    expect(await app.execute(`return document.getElementById("set-to").value`)).toBe("fra_Latn");
    expect(await app.execute(`return document.getElementById("set-from").value`)).toBe("auto");
    await app.click('#set-theme option[value="system"]');
  });

  it("removes the engine after a confirmation, freeing its files and stopping it", async () => {
    await app.waitFor(`return document.querySelectorAll("#set-engine dt").length >= 5`);
    await app.click("#set-remove");
    expect(await app.text("#set-confirm")).toMatch(/^Really remove\? Translation stops working/);
    await app.screenshot("settings-confirm-remove");
    // Escape keeps the engine and puts the button back, with the focus on it.
    await app.press(Keys.Escape);
    await app.waitFor(`return document.getElementById("set-confirm").hidden`, 10_000);
    expect(
      await app.execute(
        `return !document.getElementById("set-remove").hidden && document.activeElement.id`,
      ),
    ).toBe("set-remove");
    await app.click("#set-remove");
    await app.click("#set-remove-yes");
    await shown("install");
    expect(await app.execute(`return document.getElementById("set-error").textContent`)).toBe(
      "Removed — 1.53 GB freed. Pelundra is back to its first-run screen.",
    );
    expect(regularFiles(dir)).toEqual({ count: 0, bytes: 0 });
    expect(enginesRunning(dir)).toBe(0);
    await app.screenshot("settings-removed");
  });

  it("opens on the install screen at the next launch", async () => {
    await app.quit();
    await launch();
    await shown("install");
    expect(await app.text("#install-btn")).toBe("Download & install");
    await app.screenshot("install-after-removal");
  });
});
