import { describe, expect, it } from "vitest";
import { transcribeInWorker } from "./media-worker-client";
import type { MediaRunReply, MediaRunRequest } from "./media-worker-protocol";

type DistributiveOmit<T, K extends keyof T> = T extends unknown ? Omit<T, K> : never;

/** A worker that the test answers for; it records what it was sent and whether it was ended. */
class FakeWorker extends EventTarget {
  requests: MediaRunRequest[] = [];
  terminated = false;
  postMessage(request: MediaRunRequest, transfer: Transferable[]) {
    // Moved, as the page moves it: the sender's copy is gone.
    this.requests.push(structuredClone(request, { transfer }));
  }
  terminate() {
    this.terminated = true;
  }
  reply(reply: DistributiveOmit<MediaRunReply, "id">, id = this.requests.at(-1)!.id) {
    this.dispatchEvent(Object.assign(new Event("message"), { data: { ...reply, id } }));
  }
}

function workers() {
  const made: FakeWorker[] = [];
  const start = () => {
    made.push(new FakeWorker());
    return made.at(-1) as unknown as Worker;
  };
  return { made, start };
}

const tick = () => new Promise((r) => setTimeout(r, 0));
const seg = (text: string, startMs: number, endMs: number) => ({ text, startMs, endMs });

describe("transcribing media in a worker", () => {
  it("moves the samples there, passes on progress per window and keeps the worker", async () => {
    const { made, start } = workers();
    const samples = new Float32Array(16000).fill(0.5);
    const progress: unknown[] = [];
    const run = transcribeInWorker(start, samples, {
      language: "en",
      onProgress: (p) => progress.push(p),
    });
    await tick();
    const [worker] = made;
    expect(samples.length).toBe(0);
    expect(worker!.requests[0]).toMatchObject({ type: "run", language: "en" });
    expect(worker!.requests[0]!.samples).toHaveLength(16000);
    worker!.reply({ type: "progress", pct: 40, partialSegments: [seg("a", 0, 1)] });
    worker!.reply({ type: "progress", pct: 41, partialSegments: [] }, 99); // not this run's
    worker!.reply({ type: "done", segments: [seg("a", 0, 1)], language: "en" });
    expect(await run).toEqual({ segments: [seg("a", 0, 1)], language: "en" });
    expect(progress).toEqual([{ phase: "transcribe", pct: 40, partialSegments: [seg("a", 0, 1)] }]);

    // The next run goes to the same worker, which holds the model.
    const again = transcribeInWorker(start, new Float32Array(800), {});
    await tick();
    expect(made).toHaveLength(1);
    worker!.reply({ type: "failed", name: "Error", message: "this file has no audible audio" });
    await expect(again).rejects.toThrow("this file has no audible audio");
    expect(worker!.terminated).toBe(false);
  });

  it("ends the worker at Cancel without waiting for it, and starts afresh next time", async () => {
    const { made, start } = workers();
    const controller = new AbortController();
    const run = transcribeInWorker(start, new Float32Array(800), { signal: controller.signal });
    // A second run waits for the first.
    const queued = transcribeInWorker(start, new Float32Array(800), {});
    await tick();
    expect(made[0]!.requests).toHaveLength(1);
    controller.abort();
    await expect(run).rejects.toMatchObject({ name: "AbortError", message: "aborted" });
    expect(made[0]!.terminated).toBe(true);
    await tick();
    expect(made).toHaveLength(2);
    made[1]!.reply({ type: "done", segments: [], language: "" });
    await expect(queued).resolves.toEqual({ segments: [], language: "" });
  });

  it("drops a worker that broke, and says so", async () => {
    const { made, start } = workers();
    const run = transcribeInWorker(start, new Float32Array(800), {});
    await tick();
    made[0]!.dispatchEvent(Object.assign(new Event("error"), { message: "out of memory" }));
    await expect(run).rejects.toThrow("out of memory");
    expect(made[0]!.terminated).toBe(true);
    const next = transcribeInWorker(start, new Float32Array(800), {});
    await tick();
    expect(made).toHaveLength(2);
    made[1]!.reply({ type: "done", segments: [], language: "" });
    await next;
  });
});

it("leaves the samples to the caller when no worker can start here", async () => {
  const samples = new Float32Array(800);
  await expect(
    transcribeInWorker(
      () => {
        throw new TypeError("cannot be parsed as a URL");
      },
      samples,
      {},
    ),
  ).rejects.toMatchObject({ name: "WorkerUnavailable" });
  expect(samples).toHaveLength(800);
});
