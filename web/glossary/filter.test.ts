import { describe, expect, it } from "vitest";
import { languageByFlores } from "../pipeline/index";
import { cleanTopicLabel, emptyMintReport, filterTopicRows, type TopicDropReason } from "./filter";
import type { TopicRow } from "./sparql";

describe("cleanTopicLabel", () => {
  it.each([
    ["Aspirin (drug)", "Aspirin"],
    ["  Mercury (planet)  ", "Mercury"],
    ["水星（惑星）", "水星"],
    ["(A) and (B) (note)", "(A) and (B)"],
    ["Bass (voice) (music)", "Bass (voice)"],
    ["no remark", "no remark"],
  ])("%s → %s", (label, cleaned) => {
    expect(cleanTopicLabel(label)).toBe(cleaned);
  });
});

describe("filterTopicRows", () => {
  const deu = languageByFlores("deu_Latn");
  const rus = languageByFlores("rus_Cyrl");
  const eng = languageByFlores("eng_Latn");

  it.each<[string, TopicRow, TopicDropReason | "kept", typeof deu]>([
    ["a one-letter term", { term: "X", translation: "Икс" }, "short", rus],
    [
      "a label the same in both languages",
      { term: "Radar", translation: "radar" },
      "identical",
      eng,
    ],
    [
      "a term outside the source script",
      { term: "Радар", translation: "Радар-станция" },
      "scriptTerm",
      rus,
    ],
    [
      "a translation outside the target script",
      { term: "Herz", translation: "heart" },
      "scriptTranslation",
      rus,
    ],
    [
      "an untranslated English label",
      { term: "Kernfusion", translation: "Nuclear fusion", en: "Nuclear fusion (physics)" },
      "enCopy",
      deu,
    ],
    [
      "the English label itself when the target is English",
      { term: "Kernfusion", translation: "nuclear fusion", en: "nuclear fusion" },
      "kept",
      eng,
    ],
    [
      "a cleaned pair",
      { term: "Aspirin (Arzneistoff)", translation: "Аспирин (лекарство)" },
      "kept",
      rus,
    ],
  ])("%s", (_, row, outcome, target) => {
    const source = target === deu ? eng : deu;
    const report = emptyMintReport();
    const kept = filterTopicRows([row], source, target, new Set(), report);
    if (outcome === "kept") {
      expect(kept).toHaveLength(1);
      expect(report.kept).toBe(1);
    } else {
      expect(kept).toEqual([]);
      expect(report.dropped[outcome]).toBe(1);
    }
  });

  it("keeps the cleaned texts, and a term once across the whole mint (case-sensitively)", () => {
    const taken = new Set<string>();
    const report = emptyMintReport();
    const first = filterTopicRows(
      [{ term: " Aspirin (Arzneistoff) ", translation: "Аспирин" }],
      deu,
      rus,
      taken,
      report,
    );
    const second = filterTopicRows(
      [
        { term: "Aspirin", translation: "Аспирин-2" },
        { term: "aspirin", translation: "аспирин" },
      ],
      deu,
      rus,
      taken,
      report,
    );
    expect(first).toEqual([{ term: "Aspirin", translation: "Аспирин" }]);
    expect(second).toEqual([{ term: "aspirin", translation: "аспирин" }]);
    expect(report).toEqual({ kept: 2, dropped: { ...emptyMintReport().dropped, duplicate: 1 } });
  });
});
