import { describe, expect, it } from "vitest";
import { CATALOG, fastestVoiceFor, fromFlores, voicesForLang } from "./catalog";
import { ortWasmProxy, ttsWasmThreads } from "./runtime";
import { createNeuralTts } from "./service";

const ids = (voices: readonly { id: string }[]) => voices.map((v) => v.id);

describe("the catalogue", () => {
  it("holds 44 voices for 29 languages in their order, each repository where it belongs", () => {
    expect(CATALOG).toHaveLength(44);
    expect(new Set(CATALOG.map((v) => v.lang)).size).toBe(29);
    expect(ids(CATALOG).join(" ")).toBe(
      "mms-eng mms-fra mms-deu mms-spa mms-por mms-rus mms-ara mms-hin mms-vie mms-kor mms-ron mms-yor " +
        "mms-fas mms-tur mms-urd mms-ind mms-tha mms-pol mms-ukr mms-nld mms-ben mms-tam " +
        "supertonic-eng supertonic-por supertonic-pol supertonic-ita supertonic-rus supertonic-deu " +
        "supertonic-spa supertonic-fin supertonic-vie supertonic-fra supertonic-kor supertonic-ind " +
        "supertonic-nld supertonic-jpn supertonic-hrv supertonic-bul supertonic-ukr supertonic-ara " +
        "supertonic-dan supertonic-hun supertonic-ron supertonic-tur",
    );
    expect(CATALOG.find((v) => v.id === "mms-yor")).toEqual({
      id: "mms-yor",
      lang: "yor",
      name: "Yoruba",
      sizeMB: 39,
      providerId: "mms",
      modelId: "Xenova/mms-tts-yor",
    });
    expect(CATALOG.find((v) => v.id === "mms-urd")).toMatchObject({
      name: "اردو (Urdu)",
      modelId: "pelundra/pelundra-mms-tts-urd",
    });
    expect(CATALOG.find((v) => v.id === "supertonic-jpn")).toEqual({
      id: "supertonic-jpn",
      lang: "jpn",
      name: "日本語 (Japanese)",
      sizeMB: 198,
      providerId: "supertonic",
      modelId: "pelundra/pelundra-supertonic-3-q8ve",
      engineLang: "ja",
      packId: "supertonic-3-q8ve",
    });
  });
});

describe("voices by language", () => {
  const tts = createNeuralTts();

  it.each<[string, string[], string[], string | null]>([
    // code, by size (the service), by speed, default
    ["spa_Latn", ["mms-spa", "supertonic-spa"], ["supertonic-spa", "mms-spa"], "mms-spa"],
    ["ita_Latn", ["supertonic-ita"], ["supertonic-ita"], "supertonic-ita"],
    ["arb_Arab", ["mms-ara", "supertonic-ara"], ["supertonic-ara", "mms-ara"], "mms-ara"],
    ["pes_Arab", ["mms-fas"], ["mms-fas"], "mms-fas"],
    ["  YOR_latn ", ["mms-yor"], ["mms-yor"], "mms-yor"],
    ["zho_Hans", [], [], null],
    ["", [], [], null],
  ])("%j", (code, bySize, bySpeed, fallback) => {
    expect(ids(tts.voicesFor(code))).toEqual(bySize);
    expect(ids(voicesForLang(code))).toEqual(bySpeed);
    expect(fromFlores(code)?.id ?? null).toBe(fallback);
  });

  it.each<[string, boolean | undefined, string | null]>([
    ["deu_Latn", undefined, "supertonic-deu"],
    ["deu_Latn", true, "supertonic-deu"],
    ["deu_Latn", false, "mms-deu"],
    ["ita_Latn", false, null],
    ["hin_Deva", false, "mms-hin"],
  ])("the fastest voice for %s (large pack allowed: %s) is %s", (code, allowLargePack, id) => {
    expect(fastestVoiceFor(code, { allowLargePack })?.id ?? null).toBe(id);
  });
});

describe("runtime settings", () => {
  it.each<[number | undefined, number]>([
    [8, 4],
    [4, 3],
    [2, 2],
    [1, 2],
    [0, 3],
    [undefined, 3],
  ])("takes %s cores to mean %s threads", (cores, threads) => {
    expect(ttsWasmThreads(cores)).toBe(threads);
  });

  it("proxies the runtime unless the caller already owns a worker", () => {
    expect(ortWasmProxy({ callerOwnsWorker: false })).toBe(true);
    expect(ortWasmProxy({ callerOwnsWorker: true })).toBe(false);
  });
});
