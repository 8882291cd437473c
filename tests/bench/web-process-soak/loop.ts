// The Translate tab run again and again on a long text, as a person translating all day would,
// counting every web process that ends on its own. After a crash the application is started
// afresh, so a build that cannot recover and one that can are counted alike.
import { execFileSync } from "node:child_process";
import { it } from "vitest";
import { startApp, type AppHandle } from "../../e2e/harness";
import { standInEngine } from "../../e2e/stand-in";

const RUNS = Number(process.env.RUNS ?? 200);
// A run that neither finishes nor crashes within this long is counted as stuck.
const RUN_BOUND_MS = 180_000;

const WORDS =
  "the river runs north past old mills where children fish and farmers bring their grain to market every week".split(
    " ",
  );

/** 91 sentences in paragraphs of seven, each a little different so none is drafted twice. */
function longText(): string {
  const sentences = Array.from({ length: 91 }, (_, i) => {
    const words = Array.from(
      { length: 6 + (i % 9) },
      (_, k) => WORDS[(i * 7 + k * 3) % WORDS.length],
    );
    const first = words[0]!;
    return `${first[0]!.toUpperCase()}${first.slice(1)} ${words.slice(1).join(" ")} ${i + 1}.`;
  });
  const paragraphs: string[] = [];
  for (let i = 0; i < sentences.length; i += 7)
    paragraphs.push(sentences.slice(i, i + 7).join(" "));
  return paragraphs.join("\n\n");
}

const ENDED = /the web process of .* ended: (.*)/g;

/** The kernel's segfault lines, when this user may read the kernel log. */
function kernelSegfaults(): string[] {
  try {
    return execFileSync("dmesg", { encoding: "utf8" })
      .split("\n")
      .filter((l) => l.includes("segfault"));
  } catch {
    return [];
  }
}

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

it(`translates a 91-sentence text ${RUNS} times`, async () => {
  const engine = standInEngine();
  const text = longText();
  const kernelBefore = kernelSegfaults().length;
  const endings: string[] = [];
  const times: number[] = [];
  let stuck = 0;
  let app: AppHandle | undefined;
  let seen = 0; // endings already counted in the current application's output

  const fresh = async (): Promise<AppHandle> => {
    const a = await startApp({ env: engine.env });
    await a.waitFor(`return document.getElementById("main-ui").classList.contains("visible")`);
    seen = 0;
    return a;
  };
  const newEndings = (a: AppHandle): string[] => {
    const all = [...a.driverOutput().matchAll(ENDED)].map((m) => m[1]!);
    const added = all.slice(seen);
    seen = all.length;
    return added;
  };

  try {
    for (let run = 1; run <= RUNS; run++) {
      app ??= await fresh();
      await app.execute(
        `const input = document.getElementById("input");
         input.value = arguments[0];
         input.dispatchEvent(new Event("input", { bubbles: true }));`,
        text,
      );
      await app.click("#translate");
      const started = Date.now();
      let outcome: "done" | "ended" | "stuck" = "stuck";
      while (Date.now() - started < RUN_BOUND_MS) {
        const ended = newEndings(app);
        if (ended.length > 0) {
          endings.push(...ended);
          outcome = "ended";
          break;
        }
        const done = await app
          .execute<boolean>(
            `return !document.getElementById("translate").disabled &&
               /^Done · \\d+ sentences/.test(document.getElementById("run-status").textContent)`,
          )
          .catch(() => false);
        if (done) {
          outcome = "done";
          break;
        }
        await sleep(100);
      }
      if (outcome === "done") times.push(Date.now() - started);
      if (outcome === "stuck") stuck++;
      if (outcome !== "done") {
        console.log(`run ${run}: ${outcome} ${endings.slice(-1).join("")}`);
        await app.dispose().catch(() => undefined);
        app = undefined;
      } else if (run % 20 === 0) {
        console.log(`run ${run}: ${endings.length} web process endings so far`);
      }
    }
  } finally {
    await app?.dispose().catch(() => undefined);
    engine.remove();
  }

  const sorted = [...times].sort((a, b) => a - b);
  const median = sorted.length ? sorted[sorted.length >> 1]! : 0;
  const kernel = kernelSegfaults().slice(kernelBefore);
  console.log(
    [
      `binary: ${process.env.PELUNDRA_BINARY}`,
      `runs: ${RUNS}, finished: ${times.length}, median run ${(median / 1000).toFixed(1)} s`,
      `web processes ended on their own: ${endings.length}${endings.length ? ` (${endings.join("; ")})` : ""}`,
      `runs stuck without a crash: ${stuck}`,
      `kernel segfault lines meanwhile: ${kernel.length}`,
      ...kernel,
    ].join("\n"),
  );
});
