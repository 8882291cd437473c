import "fake-indexeddb/auto";
import { describe, expect, it } from "vitest";
import { fakeEngine, fakeViewOptions } from "../../tests/support/web/view-kit";
import { runTranslator } from "./file-run";

// The translation of one text of a file's run, as Documents, PDF, Pictures and Batch make it.
async function translatorInto(target: string) {
  const engine = fakeEngine();
  const { options } = fakeViewOptions(engine);
  const translate = await runTranslator(options, {
    target,
    tier: "best",
    signal: new AbortController().signal,
  });
  return { engine, translate };
}

describe("the translation of one text of a run", () => {
  it.each([
    ["a Spanish sentence into Spanish", "Thank you, señor Núñez.", "spa_Latn"],
    ["a word the detector cannot tell, into English", "OK.", "eng_Latn"],
    ["an English sentence into English", "The filter is replaced every month.", "eng_Latn"],
    ["a line with space around it", "  OK.\n", "eng_Latn"],
  ])("keeps %s as it stands, without the engine", async (_, text, target) => {
    const { engine, translate } = await translatorInto(target);
    const result = await translate(text);
    expect(result.text).toBe(text.trim());
    expect(result.detected).toBe(target);
    expect(engine.sent).toEqual([]);
  });

  it("goes on translating the texts of other languages with the same translator", async () => {
    const { engine, translate } = await translatorInto("eng_Latn");
    expect((await translate("OK.")).text).toBe("OK.");
    const german = await translate("Bitte wechseln Sie den Filter jeden Monat.");
    expect(german.detected).toBe("deu_Latn");
    expect(engine.sent).toHaveLength(1);
    expect(german.text).toContain("Bitte wechseln Sie den Filter jeden Monat.");
    expect(german.text).not.toBe("Bitte wechseln Sie den Filter jeden Monat.");
  });

  it("stops a kept text too once the run is stopped", async () => {
    const engine = fakeEngine();
    const { options } = fakeViewOptions(engine);
    const controller = new AbortController();
    const translate = await runTranslator(options, {
      target: "eng_Latn",
      tier: "best",
      signal: controller.signal,
    });
    controller.abort();
    await expect((async () => translate("OK."))()).rejects.toMatchObject({ name: "AbortError" });
  });
});
