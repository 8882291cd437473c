import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { removeHome, startApp, type AppHandle } from "./harness";
import { bundleModule } from "./page-module";

describe("the glossary store in the application's web view", () => {
  const home = mkdtempSync(join(tmpdir(), "pelundra-e2e-"));
  let glossary = "";
  beforeAll(async () => {
    glossary = await bundleModule("web/pipeline/glossary.ts", "PelGlossary");
  });
  afterAll(() => removeHome(home));

  // Loads the module into the page (as a blob: script, which the policy allows) and runs body
  // with it as `g`.
  const withGlossary = <T>(app: AppHandle, body: string) =>
    app.executeAsync<T>(
      `const done = arguments[arguments.length - 1];
       const script = document.createElement("script");
       script.src = URL.createObjectURL(new Blob([arguments[0]], { type: "text/javascript" }));
       script.onerror = () => done({ err: "the module did not load" });
       script.onload = () => {
         const g = window.PelGlossary;
         (async () => { ${body} })().then((ok) => done({ ok }), (e) => done({ err: String(e) }));
       };
       document.head.append(script);`,
      glossary,
    );

  it("keeps an entry across a restart of the application", async () => {
    const first = await startApp({ home });
    try {
      expect(
        await withGlossary(
          first,
          `await g.putGlossaryEntry({ term: "Cloudmere", translation: "Wolkenmeer", pair: "eng_Latn>deu_Latn" });
           return (await g.listGlossary()).map((e) => e.term);`,
        ),
      ).toEqual({ ok: ["Cloudmere"] });
    } finally {
      await first.quit();
    }
    const second = await startApp({ home });
    try {
      const r = await withGlossary<{ ok: { term: string; translation: string }[] }>(
        second,
        `return (await g.glossaryForRun("eng_Latn", "deu_Latn")).map((e) => ({ term: e.term, translation: e.translation }));`,
      );
      expect(r).toEqual({ ok: [{ term: "Cloudmere", translation: "Wolkenmeer" }] });
    } finally {
      await second.quit();
    }
  });
});
