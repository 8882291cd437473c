// The formats benchmark in the application's web view, where the translators run for the user:
// starts the real application, loads page.ts into its main page and times each kind's small and
// large file in alternating rounds, as main.ts does in Node, beside the same linear reference.
//
// The judged time is the CPU time of the web process's script threads, read from /proc around
// each call: its main thread, where the page runs, and the engine's own helpers (the collector's
// and the compilers' threads, as Node's CPU time counts its own). Not the drawing threads: they
// keep painting the window throughout and take as much time in an empty call as in a sample.
// Read once those threads have gone quiet after the call, and less the median cost of a call
// that does nothing, measured in the same rounds: what the call itself costs (the driver's
// request, the script, the answer) would otherwise be added to both sizes alike and pull every
// ratio towards 1. The page's own clock around the translation is
// printed beside it. The engine cannot be asked to collect before a sample, so a sample may
// pay for the garbage of the one before; the turns share that out between the sizes.
import { readdirSync, readFileSync } from "node:fs";
import { afterAll, beforeAll, it } from "vitest";
import type { DocExtension } from "../../../web/formats/index";
import { startApp, type AppHandle } from "../../e2e/harness";
import { modulePage, bundleModule } from "../../e2e/page-module";
import { webProcesses } from "../../e2e/processes";
import { standInEngine } from "../../e2e/stand-in";
import { EXPECTED, FILES, LARGE, SMALL, TARGET, alternate, median, resultLine } from "./files";

// More rounds than in Node: the page cannot collect before a sample, so one sample now and then
// pays for the garbage of the one before, and the median needs more rounds to stand steady.
const ROUNDS = Number(process.env.ROUNDS ?? 15);
const WARM_UP = 3;
const GLOBAL = "PelFormatsBench";

const engine = standInEngine();
let app: AppHandle;
beforeAll(async () => {
  app = await startApp({ env: engine.env });
  await app.waitFor(`return document.getElementById("main-ui").classList.contains("visible")`);
});
afterAll(async () => {
  await app?.dispose();
  engine.remove();
});

// The engine's collector and compiler threads, by the names they give themselves.
const ENGINE_THREAD = /Heap|JIT|JSC/;

/** CPU time in ms of the script threads of the processes (scheduler's figures, in ns). */
function cpuMs(pids: readonly number[]): number {
  let ns = 0;
  for (const pid of pids) {
    let tasks: string[] = [];
    try {
      tasks = readdirSync(`/proc/${pid}/task`);
    } catch {
      continue; // it ended
    }
    for (const tid of tasks) {
      try {
        const name = readFileSync(`/proc/${pid}/task/${tid}/comm`, "utf8");
        if (tid !== String(pid) && !ENGINE_THREAD.test(name)) continue;
        ns += Number(readFileSync(`/proc/${pid}/task/${tid}/schedstat`, "utf8").split(" ")[0]);
      } catch {
        // the thread ended meanwhile
      }
    }
  }
  return ns / 1e6;
}

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

// The engine's helpers go on after a call has answered (a collection that the sample started
// finishes, code it made hot is compiled): the time is read once they have stopped, so that it
// counts for the sample that caused it rather than for the call after it. Stopped: less than
// QUIET_MS of CPU over STEP_MS, which the page's own painting between calls stays under.
const STEP_MS = 10;
const QUIET_MS = 2;

async function settledCpuMs(pids: readonly number[]): Promise<number> {
  let last = cpuMs(pids);
  for (let t = 0; t < 2000; t += STEP_MS) {
    await sleep(STEP_MS);
    const now = cpuMs(pids);
    if (now - last < QUIET_MS) return now;
    last = now;
  }
  return last;
}

interface Sample {
  cpu: number;
  wall: number;
}

const say = (line: string) => process.stdout.write(`web view: ${line}\n`);

it("times every format at two sizes in the web view", async () => {
  const load = modulePage(
    app,
    await bundleModule("tests/bench/formats/page.ts", GLOBAL, "es"),
    GLOBAL,
  );
  const kinds = (process.env.KINDS?.split(",") ?? Object.keys(FILES)) as DocExtension[];
  const prepared = await load<Record<string, number>>(`return m.prepare(args[0]);`, kinds);
  if (!prepared.ok) throw new Error(prepared.err ?? "the page did not prepare the files");
  const scales = prepared.ok;
  const pids = webProcesses(app.pid);

  const call = async (name: string): Promise<Sample> => {
    const before = await settledCpuMs(pids);
    const answer = await app.executeAsync<{ ms?: number; err?: string }>(
      `const done = arguments[arguments.length - 1];
       window[${JSON.stringify(GLOBAL)}].run(arguments[0]).then(
         (ms) => done({ ms }), (e) => done({ err: String(e) }));`,
      name,
    );
    const cpu = (await settledCpuMs(pids)) - before;
    if (answer.err !== undefined || answer.ms === undefined) {
      throw new Error(`sample ${name}: ${answer.err ?? "no answer"}`);
    }
    return { cpu, wall: answer.ms };
  };

  // Each size's sample followed by an empty call, whose cost is taken off every sample.
  const empty: number[] = [];
  const measure = async (label: string, name: string) => {
    const rounds = await alternate(ROUNDS, WARM_UP, async (size) => {
      const s = await call(`${name}:${size}`);
      empty.push((await call("none")).cpu);
      return s;
    });
    const fixed = median(empty);
    const cpu = (size: "small" | "large") => rounds.map((r) => Math.max(r[size].cpu - fixed, 0));
    const small = cpu("small");
    const large = cpu("large");
    const ratios = large.map((l, k) => l / small[k]!);
    const wall = rounds.map((r) => r.large.wall / r.small.wall);
    say(resultLine(label, small, large, ratios, wall));
    return median(ratios);
  };

  say(
    `time for ${LARGE} units against ${SMALL} (times the factor in brackets) per format (linear is ${EXPECTED.toFixed(1)}x), ` +
      `${ROUNDS} rounds: median [range] of the per-round ratio, script threads' CPU time judged, page clock beside it`,
  );
  say(
    `  ${"kind".padEnd(9)} ${"small ms".padStart(8)} ${"large ms".padStart(8)}   ${"CPU ratio".padEnd(20)} page clock ratio`,
  );
  await measure("reference", "reference");
  let worst = 0;
  for (const kind of kinds) {
    worst = Math.max(worst, await measure(`${kind} (${scales[kind]})`, kind));
  }
  say(`  a call that does nothing: ${median(empty).toFixed(2)} ms of CPU, taken off every sample`);
  say(`  worst CPU ratio ${worst.toFixed(2)}x; target: at most ${TARGET.toFixed(2)}x`);
});
