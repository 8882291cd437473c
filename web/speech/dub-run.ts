// A dubbing run: transcribe, cut into lines, then translate, speak and fit every line.

import { throwIfAborted } from "./abort";
import {
  fitSpeech,
  groupCuesForDub,
  slotFor,
  type DubGroup,
  type DubGroupOptions,
  type SlotFit,
} from "./dub";
import type { SubtitleCue, TimedText } from "./subtitles";
import type { MediaProgress, SpeechSegment } from "./transcribe";
import type { NeuralTts } from "./voices/index";

export interface DubGroupResult extends DubGroup {
  index: number;
  slotMs: number;
  translation: string;
  /** Mono samples, fitted to the slot. */
  audio: Float32Array;
  sampleRate: number;
  fit: SlotFit;
  /** How the fit changed the speech, when people should hear of it. */
  warning?: string;
  /** What the translator warned about this line, each once. */
  translationWarnings: string[];
}

export interface DubServices {
  transcribe(
    file: Blob,
    options: { language?: string; signal?: AbortSignal; onProgress?: (p: MediaProgress) => void },
  ): Promise<{ segments: SpeechSegment[]; language: string }>;
  translate(text: string, signal?: AbortSignal): Promise<{ text: string; warnings?: string[] }>;
  tts: Pick<NeuralTts, "synthesize">;
  voiceId: string;
  segmentsToCues(segments: readonly TimedText[]): SubtitleCue[];
  /** Called once when every line is translated, so the translator can free its memory. */
  releaseTranslation?: () => unknown;
}

export type DubStage = "translating" | "synthesizing" | "fitting";

export interface DubProgress {
  onTranscribe?(pct: number, partialCues: SubtitleCue[]): void;
  onGroups?(groups: DubGroup[]): void;
  onStage?(index: number, stage: DubStage): void;
  onGroupDone?(result: DubGroupResult): void;
}

export interface DubOptions {
  signal?: AbortSignal;
  progress?: DubProgress;
  /** The spoken language as a BCP-47 tag; detected when missing. */
  sourceHint?: string;
  groupOptions?: Partial<DubGroupOptions>;
  mediaDurationMs?: number;
  concurrency?: number;
}

export interface DubResult {
  /** The language the recognizer reports. */
  language: string;
  cues: SubtitleCue[];
  groups: DubGroupResult[];
  /** The translation warnings of all lines, each once, in the order met. */
  warnings: string[];
}

/**
 * `work` for indexes 0..count−1, at most `concurrency` at a time, results by index. After the
 * first failure no new item starts; those running finish, and the first error is raised.
 */
export async function runPool<T>(
  count: number,
  concurrency: number,
  work: (index: number) => Promise<T>,
): Promise<T[]> {
  const results: T[] = new Array<T>(count);
  let next = 0;
  let failure: { error: unknown } | null = null;
  const worker = async (): Promise<void> => {
    while (failure === null && next < count) {
      const index = next++;
      try {
        results[index] = await work(index);
      } catch (error) {
        failure ??= { error };
      }
    }
  };
  const workers = Math.max(1, Math.min(count, Math.floor(concurrency) || 1));
  await Promise.all(Array.from({ length: workers }, worker));
  if (failure !== null) throw (failure as { error: unknown }).error;
  return results;
}

export async function dubMedia(
  file: Blob,
  services: DubServices,
  options: DubOptions = {},
): Promise<DubResult> {
  const { signal, progress = {} } = options;
  throwIfAborted(signal);
  const { segments, language } = await services.transcribe(file, {
    ...(options.sourceHint ? { language: options.sourceHint } : {}),
    ...(signal ? { signal } : {}),
    onProgress: (p) => {
      if (p.phase === "transcribe") {
        progress.onTranscribe?.(p.pct, services.segmentsToCues(p.partialSegments ?? []));
      }
    },
  });
  const cues = services.segmentsToCues(segments);
  const groups = groupCuesForDub(cues, options.groupOptions);
  progress.onGroups?.(groups);

  const warnings = new Set<string>();
  let translated = 0;
  const results = await runPool(groups.length, options.concurrency ?? 1, async (index) => {
    const group = groups[index] as DubGroup;
    throwIfAborted(signal);
    progress.onStage?.(index, "translating");
    const translation = await services.translate(group.text, signal);
    for (const w of translation.warnings ?? []) warnings.add(w);
    translated += 1;
    if (translated === groups.length && services.releaseTranslation) {
      try {
        await services.releaseTranslation();
      } catch {
        // Freeing the translator is a courtesy; the run goes on without it.
      }
    }
    throwIfAborted(signal);
    progress.onStage?.(index, "synthesizing");
    const speech = await services.tts.synthesize(
      translation.text,
      services.voiceId,
      signal ? { signal } : {},
    );
    throwIfAborted(signal);
    progress.onStage?.(index, "fitting");
    const following = groups[index + 1]?.startMs ?? options.mediaDurationMs;
    const slotMs = slotFor(group, following);
    const fitted = fitSpeech(index, speech.audio, speech.sampleRate, slotMs);
    const result: DubGroupResult = {
      ...group,
      index,
      slotMs,
      translation: translation.text,
      audio: fitted.audio,
      sampleRate: speech.sampleRate,
      fit: fitted.fit,
      translationWarnings: [...new Set(translation.warnings ?? [])],
      ...(fitted.warning ? { warning: fitted.warning } : {}),
    };
    progress.onGroupDone?.(result);
    return result;
  });
  return { language, cues, groups: results, warnings: [...warnings] };
}
