// The voice service for dubbing, loaded with its module on first use and kept for the page.

import type { NeuralTts } from "./voices/index";

export class DubTtsUnavailableError extends Error {
  constructor(message = "the neural voice engine could not start") {
    super(message);
    this.name = "DubTtsUnavailableError";
  }
}

type VoiceModule = { createNeuralTts(): NeuralTts };

let held: Promise<NeuralTts> | null = null;

/**
 * The page's voice service. The first call loads the voice module; a failure is not kept, so
 * the next call tries again, and it rejects with `DubTtsUnavailableError` carrying the cause.
 */
export function loadNeuralTts(
  importModule: () => Promise<VoiceModule> = () => import("./voices/index"),
): Promise<NeuralTts> {
  if (held) return held;
  const attempt = (async () => {
    try {
      return (await importModule()).createNeuralTts();
    } catch (error) {
      throw new DubTtsUnavailableError(error instanceof Error ? error.message : String(error));
    }
  })();
  held = attempt;
  attempt.catch(() => {
    if (held === attempt) held = null;
  });
  return attempt;
}
