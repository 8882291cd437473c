// The formats benchmark in the application's web view, where the translators run for the user:
// starts the real application, loads page.ts into its main page and times each kind's small and
// large file in alternating rounds, as main.ts does in Node, beside the same linear reference.
//
// The judged time is the page's own clock around each translation: the main thread, where the
// page runs and the engine's collector pauses it, from the translation's start to its end. CPU
// time, which Node's half judges, is printed beside it: that of the web process's script threads
// (its main thread and the engine's collector and compiler helpers; not the drawing threads, which
// keep painting the window throughout), read from /proc once they have gone quiet after a call,
// less the median cost of a call that does nothing. It is not judged because those figures are
// not sure on every kernel: on a sandboxed one a running thread's time was seen to stand still
// until it next entered the kernel, and now and then a whole sample read as no time at all.
// The engine cannot be asked to collect before a sample, so a sample may pay for the garbage of
// the one before; the turns share that out between the sizes.
import { readdirSync, readFileSync } from "node:fs";
import { afterAll, beforeAll, it } from "vitest";
import type { DocExtension } from "../../../web/formats/index";
import { startApp, type AppHandle } from "../../e2e/harness";
import { modulePage, bundleModule } from "../../e2e/page-module";
import { webProcesses } from "../../e2e/processes";
import { standInEngine } from "../../e2e/stand-in";
import { BROKEN, SCAN_SCALE } from "./broken";
import { EXPECTED, FILES, LARGE, SMALL, TARGET, alternate, median, resultLine } from "./files";
import { DECODING_KINDS, DECODING_TARGET } from "./decoding";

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

  // Each size's sample followed by an empty call, whose cost is taken off every sample's CPU time.
  const empty: number[] = [];
  const measure = async (label: string, name: string, target = TARGET) => {
    const rounds = await alternate(ROUNDS, WARM_UP, async (size) => {
      const s = await call(`${name}:${size}`);
      empty.push((await call("none")).cpu);
      return s;
    });
    const fixed = median(empty);
    const cpu = (size: "small" | "large") => rounds.map((r) => Math.max(r[size].cpu - fixed, 0));
    const small = cpu("small");
    const cpuRatios = cpu("large").map((l, k) => l / small[k]!);
    const clock = (size: "small" | "large") => rounds.map((r) => r[size].wall);
    const ratios = rounds.map((r) => r.large.wall / r.small.wall);
    say(resultLine(label, clock("small"), clock("large"), ratios, cpuRatios, target));
    return median(ratios);
  };

  say(
    `time for ${LARGE} units against ${SMALL} (times the factor in brackets) per format (linear is ${EXPECTED.toFixed(1)}x), ` +
      `${ROUNDS} rounds: median [range] of the per-round ratio, page clock judged, script threads' CPU time beside it`,
  );
  say(
    `  ${"kind".padEnd(9)} ${"small ms".padStart(8)} ${"large ms".padStart(8)}   ${"clock ratio".padEnd(20)} CPU ratio`,
  );
  await measure("reference", "reference");
  let worst = 0;
  for (const kind of kinds) {
    worst = Math.max(worst, await measure(`${kind} (${scales[kind]})`, kind));
  }
  say(`  broken off inside a tag (broken.ts):`);
  worst = Math.max(worst, await measure(`xml (${SCAN_SCALE})`, "broken xml"));
  for (const kind of kinds) {
    if (BROKEN[kind]) worst = Math.max(worst, await measure(kind, `broken ${kind}`));
  }
  say(
    `  a call that does nothing: ${median(empty).toFixed(2)} ms of CPU, taken off every sample's CPU time`,
  );
  say(`  worst clock ratio ${worst.toFixed(2)}x; target: at most ${TARGET.toFixed(2)}x`);
  say(
    `the same UTF-8 file read with the encoding reader against the plain UTF-8 decode it replaced ` +
      `(1.0x is no cost), before and after as small and large, ${ROUNDS} rounds`,
  );
  for (const kind of DECODING_KINDS)
    await measure(`${kind} utf-8`, `${kind}-utf-8`, DECODING_TARGET);
  say(`  target: at most ${DECODING_TARGET.toFixed(2)}x`);
});
