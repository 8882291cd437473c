// The two engine programs the engine suites run against: the stand-in, and the real engine
// program on tiny random models that the test writes itself (with their numpy results).
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { BUILD_DIR } from "./desktop-session";

export interface EngineFiles {
  name: string;
  program: string;
  model: string;
  judge: string;
  /** The engine's translation of a text (for the real engine: one of its reference cases). */
  translation(text: string, target: string): string;
  /** The checker's expected vector of a text, when the engine has a reference for it. */
  vector(text: string): number[] | undefined;
}

interface Reference {
  t5: { cases: { text: string; tag: string; output: string }[] };
  bert: { cases: { text: string; embedding: number[] }[] };
}

const TAGS: Record<string, string> = { deu_Latn: "<2de>", fra_Latn: "<2fr>", eng_Latn: "<2en>" };

/** Empty control files make the stand-in behave normally. */
export function standInEngine(dir: string): EngineFiles {
  writeFileSync(join(dir, "model"), "");
  writeFileSync(join(dir, "judge"), "");
  return {
    name: "the stand-in engine",
    program: join(BUILD_DIR, "tests/support/fake-engine/pelundra-fake-engine"),
    model: join(dir, "model"),
    judge: join(dir, "judge"),
    translation: (text, target) => `[${target}] ${text}`,
    vector: () => undefined,
  };
}

/** Writes the tiny T5 and BERT models into dir (with tiny_models.py, Debian's python3-numpy). */
export function tinyModels(dir: string = mkdtempSync(join(tmpdir(), "pelundra-tiny-"))): {
  dir: string;
  reference: Reference;
} {
  execFileSync("/usr/bin/python3", ["tests/native/engine-program/tiny_models.py", dir]);
  return { dir, reference: JSON.parse(readFileSync(join(dir, "reference.json"), "utf8")) };
}

export function realEngine(dir: string): EngineFiles {
  const { reference } = tinyModels(dir);
  return {
    name: "the engine program",
    program: join(BUILD_DIR, "src/engine-program/pelundra-engine"),
    model: join(dir, "t5.gguf"),
    judge: join(dir, "bert.gguf"),
    translation: (text, target) => {
      const c = reference.t5.cases.find((x) => x.text === text && x.tag === TAGS[target]);
      if (!c) throw new Error(`no reference translation of ${text}`);
      return c.output;
    },
    vector: (text) => reference.bert.cases.find((x) => x.text === text)?.embedding,
  };
}
