// The pipeline's one entry: a text in, its translation out, with per-sentence results and
// warnings. Units are served from the memory or drafted by the engine with protected spans
// masked, repaired and checked, then passed over as a whole document and joined.

import {
  WARNINGS,
  addedNumberWarning,
  brokenSentenceWarning,
  halvesEcho,
  hasInversion,
  negationWarning,
  numberWarning,
  repeatsItself,
  selfRepeatWarning,
  senseWarnings,
  timeConditionWarning,
} from "./checks";
import { cleanDraft, trimLoopedDraft, trimRestatedTail } from "./cleanup";
import {
  applyPostEdits,
  applySensePostEdits,
  collapseDoubledEndMark,
  isShouting,
  rejoinStrayPeriod,
  replaceIdioms,
  restoreEndPunctuation,
  rewriteUntil,
  sentenceCase,
  upperCaseFor,
} from "./edits";
import { throwIfAborted } from "./abort";
import { wrapEngine, type EngineBatch, type TranslationEngine } from "./engine";
import type { GlossaryEntry } from "./glossary-entry";
import { getJudgeEmbedder, judgeTailTrim } from "./judge";
import { detectLanguage } from "./detect";
import { languageByFlores } from "./languages";
import {
  PLACEHOLDER_ONLY,
  compileGlossary,
  maskText,
  unmaskText,
  type CompiledGlossary,
} from "./mask";
import { InMemoryTm, tmKey, type TmStore } from "./memory";
import {
  consistencyWarnings,
  consistencyWarningText,
  documentTermWarnings,
  formalityPass,
  type FormalityUnit,
} from "./passes";
import { joinUnits } from "./layout";
import { segmentText, type PipelineUnit } from "./segment";
import { StageTracker, safeEmit, type RunStatusEvent } from "./stages";

export interface TranslateOptions {
  /** FLORES code, or "auto" to detect it (English when the detector has no opinion). */
  source: string;
  /** FLORES code of a `LANGUAGES` entry. */
  target: string;
  /** The quality tier; "best" is the only one and selects nothing. */
  tier?: string;
  engine: TranslationEngine;
  signal?: AbortSignal;
  /** Terms masked with their fixed translation. */
  glossary?: readonly GlossaryEntry[];
  /** Read before every batch; a list it returns replaces `glossary`. */
  liveGlossary?: () => readonly GlossaryEntry[] | null | undefined | void;
  /** Read for every unit; the page's in-memory one by default. */
  tm?: TmStore;
  /** Progress events; whatever it throws is ignored. */
  onStatus?: (event: RunStatusEvent) => void;
  /** A finished unit, and again whenever a later pass changes it; a throw aborts the run. */
  onSentence?: (result: SentenceResult) => void;
  /** Partial drafts of a streaming engine; a throw aborts the run. */
  onPartialToken?: (index: number, text: string) => void;
  /** Units per engine batch after the first. */
  batch?: number;
  /** Units in the first batch. */
  firstBatch?: number;
}

export interface SentenceResult {
  index: number;
  /** The unit as segmented, before pre-edits and masking. */
  source: string;
  text: string;
  /** The engine's id, or "your correction" for a unit from the memory. */
  engine: string;
  fromCache: boolean;
  warnings: string[];
  /** Alternative renderings, each different from `text`; present only when there are some. */
  candidates?: string[];
}

export interface TranslationResult {
  text: string;
  /** Every distinct warning, in the order first met; absent when there is none. */
  warnings?: string[];
  sentences: SentenceResult[];
  /** The source language used. */
  detected: string;
}

export { type RunStatusEvent } from "./stages";

const CORRECTION_ENGINE = "your correction";
const SAME_LANGUAGE = "Source and target are the same language.";
const DEFAULT_BATCH = 8;
const DEFAULT_FIRST_BATCH = 1;

// The page's memory when the caller brings none.
const defaultTm = new InMemoryTm();

function batchSize(value: number | undefined, fallback: number): number {
  if (value === undefined || !Number.isFinite(value)) return fallback;
  return Math.max(1, Math.floor(value));
}

function makeResult(
  index: number,
  source: string,
  text: string,
  engine: string,
  fromCache: boolean,
  warnings: readonly string[],
  candidates?: readonly string[],
): SentenceResult {
  const result: SentenceResult = {
    index,
    source,
    text,
    engine,
    fromCache,
    warnings: [...warnings],
  };
  if (candidates && candidates.length > 0) result.candidates = [...candidates];
  return result;
}

// Every delivery and every copy owns its arrays: a later pass must change one unit only.
function cloneResult(r: SentenceResult, index = r.index, source = r.source): SentenceResult {
  return makeResult(index, source, r.text, r.engine, r.fromCache, r.warnings, r.candidates);
}

interface Run {
  units: PipelineUnit[];
  results: SentenceResult[];
  tracker: StageTracker;
  source: string;
  target: string;
  options: TranslateOptions;
  engine: EngineBatch;
  /** The list the last batch masked with, compiled. */
  compiled?: { list: readonly GlossaryEntry[]; glossary: CompiledGlossary };
}

function deliver(run: Run, index: number): void {
  run.options.onSentence?.(cloneResult(run.results[index]!));
}

/**
 * The source language of a run: the option, or the detected one for "auto" (English when the
 * detector cannot tell). `translateText` refuses a text whose source this makes the target.
 */
export function resolveSource(option: string, text: string): string {
  if (option !== "auto") return option;
  return detectLanguage(text) ?? "eng_Latn";
}

/**
 * The texts of the units `translateText` will translate for this text and `source` option
 * ("auto" allowed), in index order: the `index` of every sentence result, and of every
 * `onSentence` and stage event, points into this list. Empty for a blank text.
 */
export function planUnits(text: string, source: string): string[] {
  return planUnitLayout(text, source).map((u) => u.sentence);
}

/** The units `planUnits` lists, with their paragraph and clause marks, in index order. */
export function planUnitLayout(text: string, source: string): PipelineUnit[] {
  const trimmed = text.trim();
  if (trimmed === "") return [];
  return segmentText(trimmed, resolveSource(source, trimmed));
}

/**
 * Translates a text. Rejects for an unknown target, for a source equal to the target, on an
 * engine or memory error, when `onSentence` or `onPartialToken` throws, and with an
 * "AbortError" when the signal stops the run.
 */
export async function translateText(
  text: string,
  options: TranslateOptions,
): Promise<TranslationResult> {
  const engine = wrapEngine(options.engine);
  return runPipeline(text, { ...options, tier: options.tier ?? "best" }, engine);
}

export async function runPipeline(
  text: string,
  options: TranslateOptions,
  engine: EngineBatch,
): Promise<TranslationResult> {
  const trimmed = text.trim();
  if (trimmed === "") return { text: "", sentences: [], detected: options.source };

  const source = resolveSource(options.source, trimmed);
  const target = options.target;
  languageByFlores(target);
  if (source === target) throw new Error(SAME_LANGUAGE);

  const units = segmentText(trimmed, source);
  const results: SentenceResult[] = new Array<SentenceResult>(units.length);
  const tracker = new StageTracker(units.length, options.onStatus);
  const run: Run = { units, results, tracker, source, target, options, engine };

  // Memory first: every unit is looked up at once.
  const tm = options.tm ?? defaultTm;
  const keys = units.map((u) => tmKey(source, target, u.sentence));
  const hits = tm.getMany ? await tm.getMany(keys) : await Promise.all(keys.map((k) => tm.get(k)));
  const corrections: number[] = [];
  const remaining: number[] = [];
  hits.forEach((hit, index) => {
    if (hit != null) {
      results[index] = makeResult(index, units[index]!.sentence, hit, CORRECTION_ENGINE, true, []);
      corrections.push(index);
    } else {
      remaining.push(index);
    }
  });

  // A repeated sentence is drafted once; its later occurrences are copies.
  const firstOf = new Map<string, number>();
  const copies = new Map<number, number[]>();
  const toTranslate: number[] = [];
  let copyCount = 0;
  for (const index of remaining) {
    const sentence = units[index]!.sentence;
    const first = firstOf.get(sentence);
    if (first === undefined) {
      firstOf.set(sentence, index);
      toTranslate.push(index);
    } else {
      const list = copies.get(first);
      if (list) list.push(index);
      else copies.set(first, [index]);
      copyCount++;
    }
  }
  if (copyCount > 0) {
    console.info(
      `[translate] ${copyCount} duplicate sentence(s) of ${remaining.length} — translating ${toTranslate.length}`,
    );
  }

  safeEmit(options.onStatus, {
    kind: "plan",
    total: units.length,
    unique: toTranslate.length,
    corrections: corrections.length,
  });
  for (const index of corrections) {
    deliver(run, index);
    tracker.set(index, "done");
  }

  const later = batchSize(options.batch, DEFAULT_BATCH);
  const first = Math.min(batchSize(options.firstBatch, DEFAULT_FIRST_BATCH), later);
  for (let start = 0; start < toTranslate.length;) {
    const size = start === 0 ? first : later;
    throwIfAborted(options.signal);
    await draftBatch(run, toTranslate.slice(start, start + size), copies);
    start += size;
  }

  consistencyPass(run);
  await finishPass(run);

  const joined = joinParagraphs(run);
  documentTerms(run);
  safeEmit(options.onStatus, { kind: "pass", name: "finish", state: "end" });

  const distinct = new Set<string>();
  for (const r of results) for (const w of r.warnings) distinct.add(w);
  const warnings = [...distinct];
  return {
    text: joined,
    ...(warnings.length > 0 ? { warnings } : {}),
    sentences: results,
    detected: source,
  };
}

interface Prepared {
  index: number;
  sentence: string;
  masked: string;
  entities: string[];
  until: boolean;
  inversion: boolean;
}

/**
 * The sentence as sent to the engine (sentence case for shouting, "until" rewritten, idioms
 * replaced), and whether the "until" rewrite changes the sentence as written.
 */
function preEdit(sentence: string, source: string): { edited: string; until: boolean } {
  const shouting = isShouting(sentence);
  const rewritten = rewriteUntil(shouting ? sentenceCase(sentence, source) : sentence, source);
  const untilWritten = shouting ? rewriteUntil(sentence, source) : rewritten;
  return { edited: replaceIdioms(rewritten, source), until: untilWritten !== sentence };
}

async function draftBatch(
  run: Run,
  batch: readonly number[],
  copies: ReadonlyMap<number, readonly number[]>,
): Promise<void> {
  const { units, tracker, source, target, options } = run;
  const live = options.liveGlossary?.();
  const listed = Array.isArray(live) ? live : options.glossary;
  // Compiled once for the batch rather than looked up again for every sentence, and taken over
  // from the batch before while the list is the same one: telling a list unchanged costs a look
  // at every entry, which for a large glossary adds up over the batches of a long text.
  let glossary: CompiledGlossary | undefined;
  if (listed && listed.length > 0) {
    glossary = run.compiled?.list === listed ? run.compiled.glossary : compileGlossary(listed);
    run.compiled = { list: listed, glossary };
  }

  const prepared: Prepared[] = batch.map((index) => {
    const sentence = units[index]!.sentence;
    const { edited, until } = preEdit(sentence, source);
    const { masked, entities } = maskText(edited, glossary);
    return { index, sentence, masked, entities, until, inversion: hasInversion(edited) };
  });

  tracker.set(batch[0]!, "drafting");
  const drafts = await run.engine.translate(
    prepared.map((p) => p.masked),
    source,
    target,
    options.signal,
    (position, text, partial) => {
      const index = batch[position];
      if (index === undefined) return;
      if (partial) {
        tracker.set(index, "drafting");
        options.onPartialToken?.(index, text);
      } else {
        tracker.set(index, "checking");
        const next = batch[position + 1];
        if (next !== undefined) tracker.set(next, "drafting");
      }
    },
  );

  tracker.setAll(batch, "checking");
  const raw = prepared.map((p, i) => {
    const masked = p.masked.trim();
    return PLACEHOLDER_ONLY.test(masked) ? masked : (drafts[i] ?? "");
  });
  const trimmedLoops = prepared.map((p, i) => trimLoopedDraft(p.sentence, raw[i]!));
  tracker.setAll(batch, "checking", "guards");

  prepared.forEach((p, i) => {
    const looped = trimmedLoops[i]!;
    const cleaned = cleanDraft(p.sentence, looped);
    const unmasked = unmaskText(cleaned, p.entities, p.masked);
    const postEdited = applySensePostEdits(applyPostEdits(unmasked, target), p.sentence, target);
    const output = trimRestatedTail(postEdited);
    const text = output.trim();

    const warnings: string[] = [];
    if (looped !== raw[i] || cleaned !== looped) warnings.push(WARNINGS.loop);
    // A draft the repairs left alone post-edits to what the output was built from.
    const candidates = candidatesFrom(
      raw[i]!,
      p,
      text,
      target,
      cleaned === raw[i] ? postEdited : null,
    );
    const add = (w: string | null) => {
      if (w !== null) warnings.push(w);
    };
    add(numberWarning(p.sentence, output, undefined, { source, target }));
    add(addedNumberWarning(p.sentence, source, output, target));
    if (p.inversion) add(negationWarning(output, target));
    if (p.until) add(timeConditionWarning(output, target));
    add(selfRepeatWarning(output));
    warnings.push(...senseWarnings(p.sentence, source, output, target));
    warnings.push(...brokenSentenceWarning(p.sentence, output, target));

    const result = makeResult(
      p.index,
      p.sentence,
      text,
      run.engine.id,
      false,
      warnings,
      candidates,
    );
    run.results[p.index] = result;
    deliver(run, p.index);
    tracker.set(p.index, "done");
    for (const copy of copies.get(p.index) ?? []) {
      run.results[copy] = cloneResult(result, copy, units[copy]!.sentence);
      deliver(run, copy);
      tracker.set(copy, "done");
    }
  });
}

// The engine's own draft, when the repairs changed it, stays on offer.
function candidatesFrom(
  raw: string,
  p: Prepared,
  text: string,
  target: string,
  postEditedRaw: string | null,
): string[] {
  if (raw.trim() === "") return [];
  const candidate = (
    postEditedRaw ??
    applySensePostEdits(
      applyPostEdits(unmaskText(raw, p.entities, p.masked), target),
      p.sentence,
      target,
    )
  ).trim();
  return candidate !== "" && candidate !== text ? [candidate] : [];
}

function consistencyPass(run: Run): void {
  const { units, results, source, target, options } = run;
  safeEmit(options.onStatus, { kind: "pass", name: "consistency", state: "start" });
  if (units.length >= 2) {
    const listed = consistencyWarnings(
      units.map((u, i) => ({ src: u.sentence, out: results[i]!.text })),
      source,
      target,
    );
    for (const index of [...listed.keys()].sort((a, b) => a - b)) {
      results[index]!.warnings.push(consistencyWarningText(listed.get(index)!));
      deliver(run, index);
    }
  }
  safeEmit(options.onStatus, { kind: "pass", name: "consistency", state: "end" });
}

async function finishPass(run: Run): Promise<void> {
  const { units, results, source, target, options } = run;
  safeEmit(options.onStatus, { kind: "pass", name: "finish", state: "start" });

  if (getJudgeEmbedder() !== null) {
    await Promise.all(
      results.map(async (r, i) => {
        if (r.text === "") return;
        const trimmed = await judgeTailTrim(units[i]!.sentence, r.text, options.signal);
        if (trimmed !== r.text) r.text = trimmed;
      }),
    );
  }

  if (results.length > 1) {
    // The pass may push a warning onto a unit's list or give it new candidates; every unit it
    // touches is replaced by a new result below, so it may work on the results' own lists.
    const formality: FormalityUnit[] = results.map((r, i) => ({
      text: r.text,
      source: units[i]!.sentence,
      ...(r.candidates ? { candidates: r.candidates } : {}),
      warnings: r.warnings,
      locked: units[i]!.semi || r.text === "" || r.fromCache,
    }));
    const { changed, warned } = formalityPass(formality, target.slice(0, 3), source.slice(0, 3));
    for (const index of [...new Set([...changed, ...warned])].sort((a, b) => a - b)) {
      const unit = formality[index]!;
      const r = results[index]!;
      results[index] = makeResult(
        index,
        r.source,
        unit.text,
        r.engine,
        r.fromCache,
        unit.warnings,
        unit.candidates,
      );
      deliver(run, index);
    }
  }

  results.forEach((r, index) => {
    if (!r.warnings.some((w) => w.includes("may repeat itself"))) return;
    if (repeatsItself(r.text) || halvesEcho(r.text)) return;
    r.warnings = r.warnings.filter((w) => !w.includes("may repeat itself"));
    deliver(run, index);
  });

  results.forEach((r, index) => {
    const unit = units[index]!;
    if (unit.semi || r.text === "" || r.fromCache) return;
    let text = r.text;
    let warnings = r.warnings;
    if (isShouting(unit.sentence)) text = upperCaseFor(text, target);
    const rejoined = rejoinStrayPeriod(unit.sentence, text, target);
    if (rejoined !== null) {
      text = rejoined;
      warnings = warnings.filter((w) => !w.includes("broken this sentence in two"));
    }
    text = restoreEndPunctuation(unit.sentence, text, target);
    text = collapseDoubledEndMark(unit.sentence, text);
    if (text === r.text && warnings.length === r.warnings.length) return;
    r.text = text;
    r.warnings = warnings;
    deliver(run, index);
  });
}

function joinParagraphs(run: Run): string {
  return joinUnits(
    run.units,
    run.results.map((r) => r.text),
    run.target,
  );
}

function documentTerms(run: Run): void {
  const { results } = run;
  if (results.length < 2) return;
  for (const { index, warning } of documentTermWarnings(results)) {
    const r = results[index];
    if (r && !r.warnings.includes(warning)) r.warnings.push(warning);
  }
}
