// The stand-in engine as an installed engine: its program, with empty files named as the model
// and the checker through the environment variables that point the app at them.
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { BUILD_DIR } from "./desktop-session";

export const STAND_IN_CLI = join(BUILD_DIR, "tests/support/fake-engine/pelundra-fake-engine");

export interface StandInEngine {
  /** The variables to start the app with. */
  env: Record<string, string>;
  model: string;
  judge: string;
  remove(): void;
}

export function standInEngine(): StandInEngine {
  const dir = mkdtempSync(join(tmpdir(), "pelundra-engine-"));
  const model = join(dir, "model");
  const judge = join(dir, "judge");
  writeFileSync(model, "");
  writeFileSync(judge, "");
  return {
    env: {
      PELUNDRA_ENGINE_CLI: STAND_IN_CLI,
      PELUNDRA_ENGINE_MODEL: model,
      PELUNDRA_ENGINE_JUDGE: judge,
    },
    model,
    judge,
    remove: () => rmSync(dir, { recursive: true, force: true }),
  };
}
