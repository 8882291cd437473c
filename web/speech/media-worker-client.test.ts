import { describe, expect, it } from "vitest";
import { arraySource } from "./audio";
import { transcribeInWorker } from "./media-worker-client";
import type { MediaRunReply, MediaWorkerMessage } from "./media-worker-protocol";

type DistributiveOmit<T, K extends keyof T> = T extends unknown ? Omit<T, K> : never;

/** A worker that the test answers for; it records what it was sent and whether it was ended. */
class FakeWorker extends EventTarget {
  requests: MediaWorkerMessage[] = [];
  /** What the page still holds of each buffer it sent (a transferred one is gone from it). */
  sent: ArrayBufferLike[] = [];
  terminated = false;
  postMessage(request: MediaWorkerMessage, transfer: Transferable[] = []) {
    if (request.type === "samples") this.sent.push(request.samples.buffer);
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
  it("sends each window the worker asks for, passes on progress and keeps the worker", async () => {
    const { made, start } = workers();
    const samples = Float32Array.from({ length: 16000 }, (_, i) => i);
    const progress: unknown[] = [];
    const run = transcribeInWorker(start, arraySource(samples), {
      language: "en",
      onProgress: (p) => progress.push(p),
    });
    await tick();
    const [worker] = made;
    // The run names the recording's length; the recording itself stays here, whole.
    expect(worker!.requests[0]).toEqual(
      expect.objectContaining({ type: "run", language: "en", length: 16000 }),
    );
    expect(Object.values(worker!.requests[0]!).some((v) => v instanceof Float32Array)).toBe(false);
    // Each window goes as a copy of its own that is moved there, ends past the last clipped; a
    // short recording's first window is all of it, which must stay here too.
    const asked: [number, number][] = [
      [0, 16000],
      [0, 4000],
      [3000, 12000],
      [11000, 20000],
    ];
    for (const [from, to] of asked) {
      worker!.reply({ type: "read", start: from, end: to });
      await tick();
    }
    const answers = worker!.requests.slice(1);
    expect(
      answers.map((a) => a.type === "samples" && [a.start, [...a.samples.slice(0, 1)]]),
    ).toEqual([
      [0, [0]],
      [0, [0]],
      [3000, [3000]],
      [11000, [11000]],
    ]);
    expect(answers.map((a) => a.type === "samples" && a.samples.length)).toEqual([
      16000, 4000, 9000, 5000,
    ]);
    expect(worker!.sent.map((b) => b.byteLength)).toEqual([0, 0, 0, 0]);
    expect(samples).toHaveLength(16000);
    expect(samples[15999]).toBe(15999);
    worker!.reply({ type: "progress", pct: 40, partialSegments: [seg("a", 0, 1)] });
    worker!.reply({ type: "progress", pct: 41, partialSegments: [] }, 99); // not this run's
    worker!.reply({ type: "done", segments: [seg("a", 0, 1)], language: "en" });
    expect(await run).toEqual({ segments: [seg("a", 0, 1)], language: "en" });
    expect(progress).toEqual([{ phase: "transcribe", pct: 40, partialSegments: [seg("a", 0, 1)] }]);

    // The next run goes to the same worker, which holds the model.
    const again = transcribeInWorker(start, arraySource(new Float32Array(800)), {});
    await tick();
    expect(made).toHaveLength(1);
    worker!.reply({ type: "failed", name: "Error", message: "this file has no audible audio" });
    await expect(again).rejects.toThrow("this file has no audible audio");
    expect(worker!.terminated).toBe(false);
  });

  it("ends the worker at Cancel without waiting for it, and starts afresh next time", async () => {
    const { made, start } = workers();
    const controller = new AbortController();
    const run = transcribeInWorker(start, arraySource(new Float32Array(800)), {
      signal: controller.signal,
    });
    // A second run waits for the first.
    const queued = transcribeInWorker(start, arraySource(new Float32Array(800)), {});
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

  it("ends the run with the failure of a window that cannot be read", async () => {
    const { made, start } = workers();
    const broken = {
      length: 16000,
      read: async () => {
        throw new Error("couldn't read audio from this file");
      },
    };
    const run = transcribeInWorker(start, broken, {});
    await tick();
    made[0]!.reply({ type: "read", start: 0, end: 8000 });
    await expect(run).rejects.toThrow("couldn't read audio from this file");
    expect(made[0]!.terminated).toBe(true);
  });

  it("drops a worker that broke, and says so", async () => {
    const { made, start } = workers();
    const run = transcribeInWorker(start, arraySource(new Float32Array(800)), {});
    await tick();
    made[0]!.dispatchEvent(Object.assign(new Event("error"), { message: "out of memory" }));
    await expect(run).rejects.toThrow("out of memory");
    expect(made[0]!.terminated).toBe(true);
    const next = transcribeInWorker(start, arraySource(new Float32Array(800)), {});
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
      arraySource(samples),
      {},
    ),
  ).rejects.toMatchObject({ name: "WorkerUnavailable" });
  expect(samples).toHaveLength(800);
});
