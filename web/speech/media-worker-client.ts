// The page's side of media transcription in a worker: one worker, kept while it is useful (it
// holds the loaded model), one run at a time, each window's samples sent when the worker asks
// for them, progress per window, and Cancel that ends the worker at once instead of waiting for
// the window the model is in.

import { makeAbortError, throwIfAborted } from "./abort";
import { speechRuntime } from "./loader";
import type { MediaRunReply, MediaRunRequest, MediaSamples } from "./media-worker-protocol";
import { pagePlatform, storeKind } from "./store";
import type { SampleSource } from "./audio";
import type { SamplesOptions, SpeechSegment } from "./transcribe";

/** The name of the failure to start a worker at all (nothing was sent). */
export const WORKER_UNAVAILABLE = "WorkerUnavailable";

type Result = { segments: SpeechSegment[]; language: string };

// The worker, and the function that started it (another one means another setup: start afresh).
let worker: Worker | null = null;
let startedBy: (() => Worker) | null = null;
let runs = 0;
let queue: Promise<unknown> = Promise.resolve();

const drop = (w: Worker) => {
  w.terminate();
  if (worker === w) worker = null;
};

/**
 * Transcribes samples in the worker that `start` makes. They are read here: the worker is sent
 * each window as it asks for it, which it drops when the window is done.
 */
export function transcribeInWorker(
  start: () => Worker,
  samples: SampleSource,
  options: SamplesOptions,
): Promise<Result> {
  const run = queue.then(() => runOnce(start, samples, options));
  queue = run.catch(() => undefined);
  return run;
}

function runOnce(start: () => Worker, samples: SampleSource, options: SamplesOptions) {
  const { signal, onProgress } = options;
  throwIfAborted(signal);
  return new Promise<Result>((resolve, reject) => {
    if (worker && startedBy !== start) drop(worker);
    startedBy = start;
    let w: Worker;
    try {
      w = worker ??= start();
    } catch (error) {
      // Nothing has been sent: the caller may still transcribe the samples in place.
      const unavailable = new Error(`no speech worker here: ${String(error)}`);
      unavailable.name = WORKER_UNAVAILABLE;
      reject(unavailable);
      return;
    }
    const id = ++runs;
    let ended = false;
    // A window of its own moves there; one the source may still need is copied first.
    const send = async (from: number, to: number) => {
      let window: Float32Array;
      try {
        window = await samples.read(from, to);
      } catch (error) {
        if (ended) return;
        finish();
        drop(w);
        reject(error instanceof Error ? error : new Error(String(error)));
        return;
      }
      if (ended) return;
      if (!samples.owned) window = window.slice();
      const answer: MediaSamples = { type: "samples", id, start: from, samples: window };
      w.postMessage(answer, [window.buffer]);
    };
    const finish = () => {
      ended = true;
      w.removeEventListener("message", onMessage);
      w.removeEventListener("error", onError);
      signal?.removeEventListener("abort", onAbort);
    };
    const onMessage = (event: MessageEvent<MediaRunReply>) => {
      const reply = event.data;
      if (reply.id !== id) return;
      if (reply.type === "read") {
        void send(reply.start, reply.end);
        return;
      }
      if (reply.type === "progress") {
        onProgress?.({
          phase: "transcribe",
          pct: reply.pct,
          partialSegments: reply.partialSegments,
        });
        return;
      }
      finish();
      if (reply.type === "done") {
        resolve({ segments: reply.segments, language: reply.language });
      } else {
        const error = new Error(reply.message);
        error.name = reply.name;
        reject(error);
      }
    };
    // The worker itself broke (it could not load, or ran out of memory): a fresh one next time.
    const onError = (event: ErrorEvent) => {
      finish();
      drop(w);
      reject(new Error(event.message || "the speech worker stopped"));
    };
    const onAbort = () => {
      finish();
      drop(w);
      reject(makeAbortError());
    };
    w.addEventListener("message", onMessage);
    w.addEventListener("error", onError);
    signal?.addEventListener("abort", onAbort, { once: true });
    const request: MediaRunRequest = {
      type: "run",
      id,
      length: samples.length,
      storeKind: storeKind(speechRuntime().platform ?? pagePlatform()),
      modelHub: speechRuntime().modelHub(),
      ...(options.language ? { language: options.language } : {}),
      ...(options.model ? { model: options.model } : {}),
    };
    w.postMessage(request);
  });
}
