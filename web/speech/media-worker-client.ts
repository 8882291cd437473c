// The page's side of media transcription in a worker: one worker, kept while it is useful (it
// holds the loaded model), one request at a time, each window's samples sent when the worker asks
// for them, progress per window, and Cancel that ends the worker at once instead of waiting for
// the window the model is in. A long run moves to a fresh worker every two minutes of audio: what
// a worker leaves on its heap is freed only when the web view's collector gets to it, which can
// be minutes later, while an ended worker's heap goes at once.

import { makeAbortError, throwIfAborted } from "./abort";
import { SPEECH_RATE, type SampleSource } from "./audio";
import { speechRuntime, type SpeechProgress } from "./loader";
import type {
  MediaLoadRequest,
  MediaRunReply,
  MediaRunRequest,
  MediaSamples,
} from "./media-worker-protocol";
import type { SpeechModelKey } from "./models";
import { pagePlatform, storeKind } from "./store";
import type { SamplesOptions, SpeechSegment, WindowRunState } from "./transcribe";
import type { SharedWasm } from "./wasm-share";

/** The name of the failure to start a worker at all (nothing was sent). */
export const WORKER_UNAVAILABLE = "WorkerUnavailable";

/**
 * How much audio one worker transcribes before the run goes on in a fresh one: one window. Two
 * windows' leavings already took the web process past one and a half times a 30-minute
 * recording's samples. Each fresh worker loads the model from its store again, which the speech
 * bench measures beside the memory; the runtime's WebAssembly is compiled by the first worker
 * only and passed on to the next ones.
 */
export const WORKER_AUDIO_SAMPLES = 2 * 60 * SPEECH_RATE;

type Result = { segments: SpeechSegment[]; language: string };
type Reply<T extends MediaRunReply["type"]> = Extract<MediaRunReply, { type: T }>;

// The worker, and the function that started it (another one means another setup: start afresh).
let worker: Worker | null = null;
let startedBy: (() => Worker) | null = null;
let requests = 0;
let queue: Promise<unknown> = Promise.resolve();
// The runtime the first worker compiled, passed to each later one.
let compiledRuntime: SharedWasm | undefined;

const drop = (w: Worker) => {
  w.terminate();
  if (worker === w) worker = null;
};

// A worker whose model load failed: no request goes to it again. It is ended only when the next
// request starts a fresh one, so that the downloads it still has under way can finish into the
// store meanwhile and need not be fetched again.
let retired: Worker | null = null;
const retire = (w: Worker) => {
  if (worker === w) worker = null;
  retired = w;
};

/** The held worker of `start`, or a new one; fails WORKER_UNAVAILABLE when none can start. */
function workerOf(start: () => Worker): Worker {
  retired?.terminate();
  retired = null;
  if (worker && startedBy !== start) drop(worker);
  startedBy = start;
  try {
    return (worker ??= start());
  } catch (error) {
    const unavailable = new Error(`no speech worker here: ${String(error)}`);
    unavailable.name = WORKER_UNAVAILABLE;
    throw unavailable;
  }
}

function enqueue<T>(work: () => Promise<T>): Promise<T> {
  const next = queue.then(work);
  queue = next.catch(() => undefined);
  return next;
}

const modelPlace = (model: SpeechModelKey | undefined) => ({
  storeKind: storeKind(speechRuntime().platform ?? pagePlatform()),
  modelHub: speechRuntime().modelHub(),
  ...(model ? { model } : {}),
  ...(compiledRuntime ? { runtime: compiledRuntime } : {}),
});

/**
 * Sends one request to `w` and settles with its last reply (one of `last`); `on` sees the others.
 * A worker that breaks, and an abort, end the worker and the request at once.
 */
function exchange<T extends MediaRunReply["type"]>(
  w: Worker,
  request: MediaLoadRequest | MediaRunRequest,
  last: readonly T[],
  on: (reply: MediaRunReply, fail: (error: unknown) => void) => void,
  signal?: AbortSignal,
): Promise<Reply<T>> {
  return new Promise<Reply<T>>((resolve, reject) => {
    const finish = () => {
      w.removeEventListener("message", onMessage);
      w.removeEventListener("error", onError);
      signal?.removeEventListener("abort", onAbort);
    };
    const fail = (error: unknown) => {
      finish();
      drop(w);
      reject(error instanceof Error ? error : new Error(String(error)));
    };
    const onMessage = (event: MessageEvent<MediaRunReply>) => {
      const reply = event.data;
      if (reply.id !== request.id) return;
      if (reply.type === "ready" && reply.runtime) compiledRuntime = reply.runtime;
      if ((last as readonly string[]).includes(reply.type)) {
        finish();
        resolve(reply as Reply<T>);
      } else if (reply.type === "failed") {
        // A failed model load can leave the speech library's state broken for the rest of the
        // worker's life (its chain of session builds stays rejected, and every later build
        // fails with the first one's error): the next request goes to a fresh worker.
        finish();
        if (reply.loadFailed) retire(w);
        const error = new Error(reply.message);
        error.name = reply.name;
        reject(error);
      } else {
        on(reply, fail);
      }
    };
    // The worker itself broke (it could not load, or ran out of memory): a fresh one next time.
    const onError = (event: ErrorEvent) =>
      fail(new Error(event.message || "the speech worker stopped"));
    const onAbort = () => fail(makeAbortError());
    w.addEventListener("message", onMessage);
    w.addEventListener("error", onError);
    signal?.addEventListener("abort", onAbort, { once: true });
    w.postMessage(request);
  });
}

/**
 * Loads a model (downloading it into the store when needed) in the worker that `start` makes,
 * where media is then transcribed with it.
 */
export function loadInWorker(
  start: () => Worker,
  model: SpeechModelKey,
  onProgress?: SpeechProgress,
): Promise<void> {
  return enqueue(async () => {
    const w = workerOf(start);
    const request: MediaLoadRequest = { type: "load", id: ++requests, ...modelPlace(model) };
    await exchange(w, request, ["ready"], (reply) => {
      if (reply.type === "loading") onProgress?.(reply.label, reply.fraction);
    });
  });
}

/**
 * Transcribes samples in the worker that `start` makes. They are read here: the worker is sent
 * each window as it asks for it, which it drops when the window is done. After `perWorker`
 * samples of audio the worker hands the run over: it is ended and the next window goes to a
 * fresh one, which goes on from where the first stood.
 */
export function transcribeInWorker(
  start: () => Worker,
  samples: SampleSource,
  options: SamplesOptions,
  perWorker: number = WORKER_AUDIO_SAMPLES,
): Promise<Result> {
  return enqueue(async () => {
    const { signal } = options;
    throwIfAborted(signal);
    let w = workerOf(start);
    let resume: WindowRunState | undefined;
    for (;;) {
      const reply = await runPart(w, samples, options, resume, perWorker);
      if (reply.type === "done") return { segments: reply.segments, language: reply.language };
      resume = reply.state;
      drop(w);
      throwIfAborted(signal);
      try {
        w = worker = start();
      } catch (error) {
        throw new Error(`the speech worker could not start again: ${String(error)}`);
      }
    }
  });
}

/** One worker's part of a run: from `resume` (the start when absent) for `perWorker` samples. */
function runPart(
  w: Worker,
  samples: SampleSource,
  options: SamplesOptions,
  resume: WindowRunState | undefined,
  perWorker: number,
): Promise<Reply<"done" | "handover">> {
  const { signal, onProgress } = options;
  const id = ++requests;
  let ended = false;
  // A window of its own moves there; one the source may still need is copied first.
  const send = async (from: number, to: number, fail: (error: unknown) => void) => {
    let window: Float32Array;
    try {
      window = await samples.read(from, to);
    } catch (error) {
      if (!ended) fail(error);
      return;
    }
    if (ended) return;
    if (!samples.owned) window = window.slice();
    const answer: MediaSamples = { type: "samples", id, start: from, samples: window };
    w.postMessage(answer, [window.buffer]);
  };
  const request: MediaRunRequest = {
    type: "run",
    id,
    length: samples.length,
    handOverAt: (resume?.position ?? 0) + perWorker,
    ...modelPlace(options.model),
    ...(options.language ? { language: options.language } : {}),
    ...(resume ? { resume } : {}),
  };
  const part = exchange(
    w,
    request,
    ["done", "handover"],
    (reply, fail) => {
      if (reply.type === "read") {
        void send(reply.start, reply.end, fail);
      } else if (reply.type === "progress") {
        onProgress?.({
          phase: "transcribe",
          pct: reply.pct,
          partialSegments: reply.partialSegments,
        });
      } else if (reply.type === "ready" && resume) {
        console.info(`[stt] the next speech worker loaded the model in ${reply.loadMs} ms`);
      }
    },
    signal,
  );
  return part.finally(() => {
    ended = true;
  });
}
