// The engine as the pipeline sees it: one text at a time from the caller's engine, a batch at a
// time for the pipeline.

import { throwIfAborted, unlessAborted } from "./abort";

/** What callers pass as the run's engine. */
export interface TranslationEngine {
  /** Becomes the `engine` field of each sentence result. */
  id: string;
  where: "device";
  translate(text: string, target: string, source: string): Promise<string>;
  /** Like `translate`, reporting the text so far while it works. */
  translateStream?(
    text: string,
    target: string,
    source: string,
    onPartial: (text: string) => void,
  ): Promise<string>;
}

/** Called with the position inside the batch, the text, and whether it is a partial draft. */
export type DraftListener = (position: number, text: string, partial: boolean) => void;

export interface EngineBatch {
  id: string;
  where: "device";
  translate(
    texts: readonly string[],
    source: string,
    target: string,
    signal?: AbortSignal,
    onDraft?: DraftListener,
  ): Promise<string[]>;
}

/**
 * A batch form of the engine: its calls run one at a time, in order. The signal ends the batch at
 * once, also while the engine is drafting.
 */
export function wrapEngine(engine: TranslationEngine): EngineBatch {
  return {
    id: engine.id,
    where: engine.where,
    async translate(texts, source, target, signal, onDraft) {
      const results: string[] = [];
      for (const [i, text] of texts.entries()) {
        throwIfAborted(signal);
        // A request the engine cannot cancel is left to finish unseen: Stop does not wait for it.
        let stopped = false;
        const request =
          engine.translateStream && onDraft
            ? engine.translateStream(text, target, source, (partial) => {
                if (!stopped) onDraft(i, partial, true);
              })
            : engine.translate(text, target, source);
        // Stopped while the request was being made: its answer, if it has one, still counts.
        const result = signal?.aborted
          ? await request
          : await unlessAborted(request, signal).catch((e: unknown) => {
              stopped = true;
              throw e;
            });
        onDraft?.(i, result, false);
        results.push(result);
      }
      return results;
    },
  };
}
