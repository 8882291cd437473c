// The engine on this machine as the pages see it: the translation engine every view hands the
// pipeline, and the checker that scores drafts once it answers.
import { commands, type Commands } from "../desktop/commands";
import { setJudgeEmbedder, type JudgeEmbedder, type TranslationEngine } from "../pipeline/index";

type EngineCommands = Pick<Commands, "engineTranslate" | "engineEmbed">;

/** The length of one checker vector. */
export const JUDGE_DIMENSIONS = 384;

/**
 * The native engine. Codes pass through unchanged; the native side fills a missing source and
 * the time-out. Rejects with the native error text, which callers explain.
 */
export function createDeviceEngine(cmds: EngineCommands = commands): TranslationEngine {
  return {
    id: "madlad-native",
    where: "device",
    translate: (text, target, source) => cmds.engineTranslate({ text, target, source }),
  };
}

export const deviceEngine: TranslationEngine = createDeviceEngine();

/** One checker vector per text, as the native side answers (no time-out: its default holds). */
export function embedTexts(texts: string[], cmds: EngineCommands = commands): Promise<unknown> {
  return cmds.engineEmbed({ texts });
}

// The length the error texts report: 0 for a value that has none.
function lengthOf(v: unknown): number {
  const n = (v as { length?: unknown } | null | undefined)?.length;
  return typeof n === "number" ? n : 0;
}

const isVector = (v: unknown): v is unknown[] => Array.isArray(v) && v.length === JUDGE_DIMENSIONS;

/**
 * The checker behind the pipeline's judge scoring. Rejects when the signal is already aborted
 * (an AbortError), when the reply does not hold one vector per text, or when a vector is not
 * `JUDGE_DIMENSIONS` long. A null inside a vector (the native side's word for a value that is
 * not finite) becomes 0.
 */
export function createDeviceJudgeEmbedder(cmds: EngineCommands = commands): JudgeEmbedder {
  return {
    async embed(texts, signal) {
      if (signal?.aborted) throw new DOMException("aborted", "AbortError");
      const reply = await embedTexts(texts, cmds);
      if (!Array.isArray(reply) || reply.length !== texts.length) {
        throw new Error(`judge returned ${lengthOf(reply)} vectors for ${texts.length} texts`);
      }
      return reply.map((vector: unknown, i) => {
        if (!isVector(vector)) {
          throw new Error(`judge returned a ${lengthOf(vector)}-dim vector for text ${i}`);
        }
        return Float32Array.from(vector, (x: unknown) => (typeof x === "number" ? x : 0));
      });
    },
  };
}

export const deviceJudgeEmbedder: JudgeEmbedder = createDeviceJudgeEmbedder();

/**
 * Asks the checker for one vector; when exactly one of the right length comes back, the
 * pipeline gets the device checker (for the life of the page). Resolves false otherwise,
 * also when the command fails; never rejects.
 */
export async function probeJudge(
  cmds: EngineCommands = commands,
  register: (embedder: JudgeEmbedder) => void = setJudgeEmbedder,
): Promise<boolean> {
  try {
    const reply = await embedTexts(["ok"], cmds);
    if (!Array.isArray(reply) || reply.length !== 1) return false;
    if (!isVector(reply[0])) return false;
    register(cmds === commands ? deviceJudgeEmbedder : createDeviceJudgeEmbedder(cmds));
    return true;
  } catch {
    return false;
  }
}
