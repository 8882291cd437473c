import { describe, expect, it, vi } from "vitest";
import { languageParts, libraryOf } from "../../tests/support/web/speech-kit";
import { arraySource } from "./audio";
import { pageRuntime, type SpeechRuntime } from "./loader";
import { loadInWorker, transcribeInWorker } from "./media-worker-client";
import type { MediaWorkerScope } from "./media-worker-host";
import type { MediaRunReply, MediaWorkerMessage } from "./media-worker-protocol";
import type { AsrOptions, AsrPipeline } from "./runtime";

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

  it("ends a worker whose model load failed at the next load, which goes to a fresh one", async () => {
    const { made, start } = workers();
    const first = loadInWorker(start, "tiny");
    await tick();
    made[0]!.reply({
      type: "failed",
      name: "Error",
      message: "Can't create a session",
      loadFailed: true,
    });
    await expect(first).rejects.toThrow("Can't create a session");
    // Its downloads under way may still finish into the store until the next request.
    expect(made[0]!.terminated).toBe(false);
    const second = loadInWorker(start, "tiny");
    await tick();
    expect(made[0]!.terminated).toBe(true);
    expect(made).toHaveLength(2);
    made[1]!.reply({ type: "ready", loadMs: 5 });
    await second;
    expect(made[1]!.terminated).toBe(false);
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

/**
 * A worker served in this thread by a fresh copy of the worker's modules, as a new thread would
 * have them: nothing loaded, no model held. Messages are copied (and buffers moved) both ways.
 */
class ServedWorker extends EventTarget {
  terminated = false;
  readonly scope: Promise<MediaWorkerScope>;
  constructor(runtime: () => SpeechRuntime, wasm?: MediaWorkerScope["WebAssembly"]) {
    super();
    const scope: MediaWorkerScope = {
      onmessage: null,
      postMessage: (reply) => {
        const data = structuredClone(reply);
        setTimeout(() => {
          if (!this.terminated) this.dispatchEvent(Object.assign(new Event("message"), { data }));
        }, 0);
      },
      navigator: {},
      location: { origin: "pelundra://localhost" },
      ...(wasm ? { WebAssembly: wasm } : {}),
    };
    this.scope = (async () => {
      vi.resetModules();
      const host = await import("./media-worker-host");
      host.serveMediaRequests(scope, runtime);
      return scope;
    })();
  }
  postMessage(message: MediaWorkerMessage, transfer: Transferable[] = []) {
    const data = structuredClone(message, { transfer });
    void this.scope.then((s) => {
      if (!this.terminated) s.onmessage?.({ data } as MessageEvent<MediaWorkerMessage>);
    });
  }
  terminate() {
    this.terminated = true;
  }
}

/**
 * A recognizer that hears what the samples hold: each run of equal non-zero samples is a line,
 * named by its value and timed within the window (one still going at the window's end has no
 * end). It records what each run was asked, and each model build.
 */
function listeningLibrary(builds: { ready: () => Promise<void> } = { ready: async () => {} }) {
  const heard: unknown[] = [];
  let built = 0;
  const pipe = Object.assign(async (audio: Float32Array, options?: AsrOptions) => {
    const chunks = [];
    for (let i = 0; i < audio.length;) {
      const value = audio[i]!;
      let j = i;
      while (j < audio.length && audio[j] === value) j++;
      if (value !== 0) {
        const end = j < audio.length ? j / RATE : null;
        chunks.push({ text: `line ${Math.round(value * 1000)}`, timestamp: [i / RATE, end] });
      }
      i = j;
    }
    heard.push({ samples: audio.length, options, chunks });
    return { chunks };
  }, languageParts("de")) as unknown as AsrPipeline;
  const lib = libraryOf(pipe, async () => {
    built++;
    await builds.ready();
    return pipe;
  });
  const runtime = (): SpeechRuntime => ({
    ...pageRuntime(),
    importLibrary: async () => lib,
    navigator: undefined,
  });
  return { runtime, heard, built: () => built };
}

const RATE = 16000;

// Where the lines of `lecture` start, in seconds: some run across a window's edge (30, 150,
// 270, 390 and 510 s), and so across the place where the run moves to the next worker.
const LINES = [7, 28, 60, 147, 200, 268, 300, 388, 450, 507, 530];

/** Nine minutes of silence with a line of 5 s at each of `LINES`. */
function lecture(): Float32Array {
  const samples = new Float32Array(9 * 60 * RATE);
  LINES.forEach((at, k) => samples.fill((k + 1) / 1000, at * RATE, (at + 5) * RATE));
  return samples;
}

describe("a long run across fresh workers", () => {
  const started = (runtime: () => SpeechRuntime, wasm?: () => MediaWorkerScope["WebAssembly"]) => {
    const made: ServedWorker[] = [];
    const start = () => {
      made.push(new ServedWorker(runtime, wasm?.()));
      return made.at(-1) as unknown as Worker;
    };
    return { made, start };
  };

  it.each([
    ["in a given language", "de-AT"],
    ["detecting the language", undefined],
  ])(
    "gives the same segments, times and language as one worker, %s",
    async (_, language) => {
      const options = language ? { language } : {};
      const one = listeningLibrary();
      const single = started(one.runtime);
      const whole = await transcribeInWorker(
        single.start,
        arraySource(lecture()),
        options,
        Infinity,
      );

      const fresh = listeningLibrary();
      const recycled = started(fresh.runtime);
      const progress: number[] = [];
      const moved = await transcribeInWorker(
        recycled.start,
        arraySource(lecture()),
        { ...options, onProgress: (p) => progress.push(p.pct) },
        60 * RATE,
      );

      // The line across 150 s, where the first worker hands over: its words after the edge.
      expect(whole.segments.slice(4, 6)).toEqual([
        { text: "line 4", startMs: 147_000, endMs: 150_000 },
        { text: "4", startMs: 151_167, endMs: 152_000 },
      ]);
      expect(whole.language).toBe("de");
      expect(moved).toEqual(whole);
      // Every window was run alike, and the language was detected once, by the first worker.
      expect(fresh.heard).toEqual(one.heard);
      // Windows 0–30 and 25–150 s in the first worker, one window in each after it; each
      // worker loaded the model itself, and every one before the last was ended.
      expect(single.made).toHaveLength(1);
      expect(recycled.made).toHaveLength(5);
      expect(fresh.built()).toBe(5);
      expect(recycled.made.map((w) => w.terminated)).toEqual([true, true, true, true, false]);
      expect(progress).toEqual([6, 28, 50, 72, 94, 100]);
    },
    60_000,
  );

  it("ends the next worker at Cancel while it loads the model", async () => {
    let loads = 0;
    let loading = () => undefined as void;
    const stalled = listeningLibrary({
      // The second worker's load waits until the test lets it go on.
      ready: () =>
        ++loads === 2
          ? new Promise<void>((resolve) => {
              loading = resolve;
            })
          : Promise.resolve(),
    });
    const { made, start } = started(stalled.runtime);
    const controller = new AbortController();
    const run = transcribeInWorker(
      start,
      arraySource(lecture()),
      { language: "de", signal: controller.signal },
      60 * RATE,
    );
    await vi.waitFor(() => expect(loads).toBe(2));
    controller.abort();
    await expect(run).rejects.toMatchObject({ name: "AbortError", message: "aborted" });
    expect(made.map((w) => w.terminated)).toEqual([true, true]);
    loading();
    // The next run starts afresh and finishes.
    const next = transcribeInWorker(start, arraySource(new Float32Array(RATE)), {}, 60 * RATE);
    await expect(next).resolves.toEqual({ segments: [], language: "de" });
    expect(made).toHaveLength(3);
  });

  it("installs the model in the worker that then transcribes with it", async () => {
    const lib = listeningLibrary();
    const { made, start } = started(lib.runtime);
    const shown: [string, number][] = [];
    await loadInWorker(start, "tiny", (label, fraction) => shown.push([label, fraction]));
    expect(shown).toEqual([
      ["Downloading the speech model…", 0.05],
      ["Preparing the speech model…", 0.88],
      ["", 1],
    ]);
    const samples = new Float32Array(RATE).fill(0.002, 0, RATE / 2);
    expect(await transcribeInWorker(start, arraySource(samples), { model: "tiny" })).toEqual({
      segments: [{ text: "line 2", startMs: 0, endMs: 500 }],
      language: "de",
    });
    expect(made).toHaveLength(1);
    expect(lib.built()).toBe(1);
  });

  it("compiles the runtime in the first worker only, and each fresh one instantiates it", async () => {
    const url = "pelundra://localhost/ort/runtime.wasm";
    const compiles: string[] = [];
    let instances = 0;
    // Each worker has a WebAssembly of its own, whose streaming instantiation compiles.
    const wasm = (): MediaWorkerScope["WebAssembly"] =>
      ({
        instantiate: async (source: BufferSource | WebAssembly.Module) => {
          instances++;
          return source instanceof WebAssembly.Module
            ? new WebAssembly.Instance(source)
            : { module: new WebAssembly.Module(source), instance: {} as WebAssembly.Instance };
        },
        instantiateStreaming: async (source) => {
          const response = await source;
          compiles.push(response.url);
          const module = new WebAssembly.Module(await response.arrayBuffer());
          return { module, instance: new WebAssembly.Instance(module) };
        },
      }) as MediaWorkerScope["WebAssembly"];
    // The model's build instantiates the runtime, as the speech library does, in the worker
    // that is loading (the last one started).
    let made: ServedWorker[] = [];
    const lib = listeningLibrary({
      ready: async () => {
        const scope = await made.at(-1)!.scope;
        const response = new Response(new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0]));
        Object.defineProperty(response, "url", { value: url });
        await scope.WebAssembly!.instantiateStreaming(Promise.resolve(response), {});
      },
    });
    const workers = started(lib.runtime, wasm);
    made = workers.made;
    const result = await transcribeInWorker(
      workers.start,
      arraySource(lecture()),
      { language: "de" },
      60 * RATE,
    );
    expect(result.language).toBe("de");
    expect(made).toHaveLength(5);
    expect(lib.built()).toBe(5);
    expect(compiles).toEqual([url]);
    expect(instances).toBe(4);
  });
});
