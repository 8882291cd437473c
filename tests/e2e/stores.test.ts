import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { removeHome, startApp, type AppHandle } from "./harness";
import { bundleModule, runWithModule } from "./page-module";

describe("the glossary store in the application's web view", () => {
  const home = mkdtempSync(join(tmpdir(), "pelundra-e2e-"));
  let glossary = "";
  beforeAll(async () => {
    glossary = await bundleModule("web/stores/glossary.ts", "PelGlossary");
  });
  afterAll(() => removeHome(home));

  const withGlossary = <T>(app: AppHandle, body: string) =>
    runWithModule<T>(app, glossary, "PelGlossary", body);

  it("keeps an entry across a restart of the application", async () => {
    const first = await startApp({ home });
    try {
      expect(
        await withGlossary(
          first,
          `await m.putGlossaryEntry({ term: "Cloudmere", translation: "Wolkenmeer", pair: "eng_Latn>deu_Latn" });
           return (await m.listGlossary()).map((e) => e.term);`,
        ),
      ).toEqual({ ok: ["Cloudmere"] });
    } finally {
      await first.quit();
    }
    const second = await startApp({ home });
    try {
      const r = await withGlossary<{ term: string; translation: string }[]>(
        second,
        `return (await m.glossaryForRun("eng_Latn", "deu_Latn")).map((e) => ({ term: e.term, translation: e.translation }));`,
      );
      expect(r).toEqual({ ok: [{ term: "Cloudmere", translation: "Wolkenmeer" }] });
    } finally {
      await second.quit();
    }
  });
});
