// Memory of translating one document in the application: how far the main page's web process
// grows over its size before the run while the Documents, PDF or Pictures tab reads a generated
// file of each kind and translates it with the stand-in engine, as a ratio of the file's size,
// and the longest the page went without running a 50 ms timer meanwhile. A run that does not end within
// the time bound is measured up to there, with the parts it finished.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, expect, it } from "vitest";
import { dragFileTo, windowGeometry } from "../../e2e/desktop-session";
import { startApp, type AppHandle } from "../../e2e/harness";
import { rssMB, webProcesses } from "../../e2e/processes";
import { standInEngine } from "../../e2e/stand-in";
import { generate } from "./files";

const MB = 2 ** 20;

// DOCS_MEMORY="txt:1,8,32 docx:4" chooses kinds and MB of text in each; DOCS_MEMORY_SECONDS the
// time bound of a run.
const plan = (process.env.DOCS_MEMORY ?? "txt:1,16,64 srt:16 xliff:16 rtf:16 docx:16 pdf:4")
  .split(/\s+/)
  .filter(Boolean)
  .map((entry) => {
    const [kind, sizes] = entry.split(":");
    return { kind: kind!, sizes: sizes!.split(",").map(Number) };
  });
const boundMs = Number(process.env.DOCS_MEMORY_SECONDS ?? 90) * 1000;
// DOCS_MEMORY_DROP=1 drags each file from a file manager onto the tab instead of picking it.
const byDrop = !!process.env.DOCS_MEMORY_DROP;

const work = mkdtempSync(join(tmpdir(), "pelundra-docs-memory-"));
const engine = standInEngine();
afterAll(() => {
  engine.remove();
  rmSync(work, { recursive: true, force: true });
});

/** One case's line, and whether it failed (a time bound reached is measured, not failed). */
interface Measured {
  line: string;
  failed: boolean;
}

async function measure(kind: string, sizeMB: number): Promise<Measured> {
  const { path, size } = generate(work, kind, sizeMB * MB);
  const tab = kind === "pdf" ? "pdf" : kind === "png" ? "pics" : "docs";
  let app: AppHandle | undefined;
  try {
    app = await startApp({ env: engine.env });
    await app.find("#main-ui.visible", 60_000);
    await app.click(`#tab-${tab}`);
    await app.execute(
      `window.__gap = 0; let last = performance.now();
       setInterval(() => { const now = performance.now();
         window.__gap = Math.max(window.__gap, now - last - 50); last = now; }, 50);`,
    );
    const pids = webProcesses(app.pid);
    const before = new Map(pids.map((p) => [p, rssMB(p)]));
    const peak = new Map(before);
    const timer = setInterval(() => {
      for (const p of pids) peak.set(p, Math.max(peak.get(p) ?? 0, rssMB(p)));
    }, 100);
    const started = Date.now();
    let end = "";
    try {
      if (byDrop) {
        const win = await windowGeometry(app.pid);
        const at = await app.execute<{ x: number; y: number }>(
          `const r = document.getElementById(arguments[0]).getBoundingClientRect();
           return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`,
          `${tab}-drop`,
        );
        await dragFileTo(path, win.x + at.x, win.y + at.y);
      } else {
        await app.upload(`#${tab}-file`, path);
      }
      await app.waitFor(
        `return document.getElementById(arguments[0]).disabled === false`,
        120_000,
        `${tab}-run`,
      );
      await app.click(`#${tab}-run`);
      end = await app
        .waitFor<string>(
          `const s = document.getElementById(arguments[0] + "-status").textContent;
           const e = document.getElementById(arguments[0] + "-error").textContent;
           return (s === "Done." && "done") || (e && "failed: " + e.slice(0, 80));`,
          boundMs,
          tab,
        )
        .catch(async () => {
          const label = await app!.execute<string>(
            `return document.getElementById(arguments[0]).textContent`,
            tab === "pics" ? "pics-status" : `${tab}-progress-label`,
          );
          return `stopped at ${label}`;
        });
    } finally {
      clearInterval(timer);
    }
    const seconds = ((Date.now() - started) / 1000).toFixed(0);
    const how = byDrop ? "dropped" : "picked";
    const gap = await app.execute<number>(`return window.__gap`).catch(() => NaN);
    const grown = Math.max(...pids.map((p) => (peak.get(p) ?? 0) - (before.get(p) ?? 0)));
    const file = size / MB;
    return {
      line:
        `${kind} ${file.toFixed(1)} MB ${how}: grew ${grown.toFixed(0)} MB ` +
        `(${(grown / file).toFixed(1)} x the file), longest page stall ${(gap / 1000).toFixed(1)} s, ` +
        `${end} after ${seconds} s`,
      failed: end.startsWith("failed"),
    };
  } catch (e) {
    return {
      line: `${kind} ${(size / MB).toFixed(1)} MB: ${String(e).slice(0, 200)}`,
      failed: true,
    };
  } finally {
    await app?.dispose().catch(() => undefined);
  }
}

it("measures the web process while documents of each kind are translated", async () => {
  const failed: string[] = [];
  for (const { kind, sizes } of plan) {
    for (const sizeMB of sizes) {
      const { line, failed: broke } = await measure(kind, sizeMB);
      process.stdout.write(`documents memory: ${line}\n`);
      if (broke) failed.push(line);
    }
  }
  // A case that failed measured nothing: the bench fails with it, after the other cases ran.
  expect(failed).toEqual([]);
}, 7_200_000);
