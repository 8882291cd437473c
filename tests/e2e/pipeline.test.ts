import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { removeHome, startApp, type AppHandle } from "./harness";
import { bundleModule, runWithModule } from "./page-module";

// The pipeline library runs in the application's own script engine, whose regular expressions
// (lookbehinds, script properties, Unicode case folding) its checks depend on.
describe("the pipeline library in the application's web view", () => {
  const home = mkdtempSync(join(tmpdir(), "pelundra-e2e-"));
  let app: AppHandle;
  let pipeline = "";
  beforeAll(async () => {
    pipeline = await bundleModule("web/pipeline/index.ts", "PelPipeline");
    app = await startApp({ home });
  });
  afterAll(async () => {
    await app?.quit();
    removeHome(home);
  });

  // Translates `text` into `target` with an engine that answers from `answers`, in the page.
  const translate = (text: string, target: string, answers: Record<string, string>) =>
    runWithModule<{ text: string; warnings: string[]; plan: string[] }>(
      app,
      pipeline,
      "PelPipeline",
      `const answers = ${JSON.stringify(answers)};
       const engine = { id: "table", where: "device", translate: async (t) => answers[t] ?? t };
       const result = await m.translateText(${JSON.stringify(text)}, {
         source: "eng_Latn", target: ${JSON.stringify(target)}, engine, tm: new m.InMemoryTm(),
       });
       return { text: result.text, warnings: result.warnings ?? [],
                plan: m.planUnits(${JSON.stringify(text)}, "eng_Latn") };`,
    );

  it.each([
    [
      "zho_Hans",
      "I am tired, so I am going home.",
      { "I am tired, so I am going home.": "我累了。我要回家了。" },
      "我累了。我要回家了。",
    ],
    [
      "jpn_Jpan",
      "The weather is lovely today. We are going to the park.",
      {
        "The weather is lovely today.": "今日はいい天気です。",
        "We are going to the park.": "公園に行きます。",
      },
      "今日はいい天気です。公園に行きます。",
    ],
    [
      "hin_Deva",
      "Is the report ready for the meeting?",
      { "Is the report ready for the meeting?": "क्या रिपोर्ट बैठक के लिए तैयार है" },
      "क्या रिपोर्ट बैठक के लिए तैयार है?",
    ],
    [
      "deu_Latn",
      "Take 2.5 mg on 3 May with your e-mail.\n  - twice a day",
      {
        "Take 2.5 mg on 3 May with your e-mail.": "Nehmen Sie am 3. Mai 2,5 mg mit Ihrer E-Mail.",
        "- twice a day": "- zweimal täglich",
      },
      "Nehmen Sie am 3. Mai 2,5 mg mit Ihrer E-Mail.\n  - zweimal täglich",
    ],
  ])("translates into %s as it does in the tests", async (target, text, answers, expected) => {
    const r = await translate(text, target, answers);
    expect(r.err).toBeUndefined();
    expect(r.ok).toEqual({ text: expected, warnings: [], plan: Object.keys(answers) });
  });

  // The glossary is looked up by case-folded first characters; the web view's patterns must
  // take these letters as one just as the look-up does, or a term would silently go unused.
  it("finds glossary terms however their letters are cased, among many other terms", async () => {
    const r = await runWithModule<string[]>(
      app,
      pipeline,
      "PelPipeline",
      `const engine = { id: "echo", where: "device", translate: async (t) => t };
       const others = Array.from({ length: 2000 }, (_, i) => ({ term: "other" + i + " word", translation: "x", updatedAt: 1 }));
       const glossary = [...others,
         { term: "kelvin", translation: "Tkelvin", updatedAt: 1 },
         { term: "sun", translation: "Tsun", updatedAt: 1 },
         { term: "\u0390", translation: "Tiota", updatedAt: 1 },
         { term: "σοφια", translation: "Tsophia", updatedAt: 1 },
         { term: "straße", translation: "Tstreet", updatedAt: 1 }];
       const found = [];
       for (const text of ["It was 5 \u212aelvin today.", "The \u017fun rose.", "The letter \u1fd3 is rare.", "The word ΣΟΦΙΑ is Greek.", "The sign said STRAẞE."]) {
         const result = await m.translateText(text, { source: "eng_Latn", target: "deu_Latn", engine, glossary, tm: new m.InMemoryTm() });
         found.push(result.text);
       }
       return found;`,
    );
    expect(r.err).toBeUndefined();
    const texts = r.ok!;
    ["Tkelvin", "Tsun", "Tiota", "Tsophia", "Tstreet"].forEach((t, i) =>
      expect(texts[i], texts[i]).toContain(t),
    );
  });

  it("raises a sense warning only where the sense was lost", async () => {
    const ko = await runWithModule<string[][]>(
      app,
      pipeline,
      "PelPipeline",
      `const engine = { id: "table", where: "device", translate: async () => "Members may enter." };
       const warnings = [];
       for (const text of ["회원만 입장할 수 있습니다.", "날씨는 좋지만 바람이 붑니다."]) {
         const r = await m.translateText(text, { source: "kor_Hang", target: "eng_Latn", engine });
         warnings.push(r.warnings ?? []);
       }
       return warnings;`,
    );
    expect(ko).toEqual({
      ok: [['an "only / solely" may have been lost — check it'], []],
    });
  });
});
