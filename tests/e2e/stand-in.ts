// The stand-in engine as an installed engine, for suites that only need some engine: its files in a
// folder of their own and the variables that point the app at them.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { standInEngine as standInFiles } from "./engines";

export interface StandInEngine {
  /** The variables to start the app with. */
  env: Record<string, string>;
  model: string;
  judge: string;
  remove(): void;
}

export function standInEngine(): StandInEngine {
  const dir = mkdtempSync(join(tmpdir(), "pelundra-engine-"));
  const files = standInFiles(dir);
  return {
    env: {
      PELUNDRA_ENGINE_CLI: files.program,
      PELUNDRA_ENGINE_MODEL: files.model,
      PELUNDRA_ENGINE_JUDGE: files.judge,
    },
    model: files.model,
    judge: files.judge,
    remove: () => rmSync(dir, { recursive: true, force: true }),
  };
}
