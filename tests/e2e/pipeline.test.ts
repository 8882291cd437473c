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
  ])("translates into %s as it does in the tests", async (target, text, answers, expected) => {
    const r = await translate(text, target, answers);
    expect(r.err).toBeUndefined();
    expect(r.ok).toEqual({ text: expected, warnings: [], plan: Object.keys(answers) });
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
