import { beforeEach, describe, expect, it, vi } from "vitest";
import { cosine, type JudgeEmbedder } from "./judge";

describe("cosine", () => {
  it.each([
    [[1, 0], [0.6, 0.8], 0.6],
    [[2, 0], [-3, 0], -1],
    [[0, 0], [1, 1], 0], // a zero vector does not divide by zero
    [Float32Array.of(1, 2, 3), [1, 2, 3], 1],
  ])("cosine(%j, %j) is %d", (a, b, expected) => {
    expect(cosine(a, b)).toBeCloseTo(expected, 6);
  });
});

// The judge slot is page-wide and never cleared: every test gets a fresh module.
let judge: typeof import("./judge");
beforeEach(async () => {
  vi.resetModules();
  judge = await import("./judge");
});

// Unit vectors whose cosines with the source are `kept` (translation) and `short` (shortened).
const at = (c: number) => [c, Math.sqrt(1 - c * c)];
function scoring(kept: number, short: number) {
  const embed = vi.fn<JudgeEmbedder["embed"]>(async () => [[1, 0], at(kept), at(short)]);
  judge.setJudgeEmbedder({ embed });
  return embed;
}

describe("judgeTailTrim", () => {
  const src = "The contract ends in May.";
  const contract = "Der Vertrag endet im Mai, wie in der Vereinbarung festgelegt wurde.";

  it("keeps the translation without a judge", async () => {
    const text = "The meeting starts at nine, and please bring your laptop with you.";
    expect(await judge.judgeTailTrim("Das Treffen.", text)).toBe(text);
  });

  it("shortens only when the shorter text is closer by the margin, in one call of three texts", async () => {
    const embed = scoring(0.9, 0.92);
    expect(await judge.judgeTailTrim(src, contract)).toBe("Der Vertrag endet im Mai.");
    expect(embed.mock.calls).toEqual([[[src, contract, "Der Vertrag endet im Mai."], undefined]]);
    scoring(0.9, 0.905);
    expect(await judge.judgeTailTrim(src, contract)).toBe(contract);
  });

  it.each([
    [
      "final marks are kept",
      "Short source.",
      "Endet der Vertrag im Mai, wie vereinbart?",
      "Endet der Vertrag im Mai?",
    ],
    [
      "a full stop is added",
      "Short source.",
      "Der Vertrag endet im Mai, wie vereinbart",
      "Der Vertrag endet im Mai.",
    ],
    [
      "a politeness word stays in front",
      "Short source.",
      "Bitte, schließen Sie die Tür und machen Sie das Licht aus.",
      "Bitte, schließen Sie die Tür.",
    ],
    [
      "a conjunction splits without a comma",
      "Short source.",
      "Das Treffen beginnt um neun und bitte bringen Sie Ihren Laptop mit.",
      "Das Treffen beginnt um neun.",
    ],
    [
      "a tail of 1.5 times the head, rounded up",
      "Short source.",
      "Wir kamen heim, weil es draußen stark regnete.",
      "Wir kamen heim.",
    ],
    [
      "a list source still gets the comma split",
      "Bring pens, paper and ink.",
      "Bringen Sie Stifte, Papier und Tinte.",
      "Bringen Sie Stifte.",
    ],
  ])("shortens when %s", async (_label, source, translation, shortened) => {
    scoring(0.5, 0.9);
    expect(await judge.judgeTailTrim(source, translation)).toBe(shortened);
  });

  it.each([
    [
      "a list source rules out the conjunction split",
      "Bring pens, paper and ink.",
      "Bringen Sie Stifte und Papier und Tinte mit.",
    ],
    ["the head has fewer than 3 tokens", src, "Ja gut, das ist wirklich so richtig."],
    ["the tail has fewer than 2 tokens", src, "Der Vertrag endet im Mai, sicher."],
    [
      "the tail is too long for the head",
      src,
      "Wir kamen heim, weil es draußen sehr stark regnete.",
    ],
    ["there is no clause to drop", src, "Der Vertrag endet im Mai."],
  ])("keeps the translation without asking the judge when %s", async (_label, source, text) => {
    const embed = scoring(0.1, 0.9);
    expect(await judge.judgeTailTrim(source, text)).toBe(text);
    expect(embed).not.toHaveBeenCalled();
  });

  it.each([
    ["the judge fails", () => Promise.reject(new Error("engine down"))],
    [
      "the vectors are not numbers",
      async () => [
        [1, 0],
        [NaN, 0],
        [1, 0],
      ],
    ],
    [
      "a vector is missing",
      async () => [
        [1, 0],
        [1, 0],
      ],
    ],
  ])("keeps the translation when %s", async (_label, embed: JudgeEmbedder["embed"]) => {
    judge.setJudgeEmbedder({ embed });
    expect(await judge.judgeTailTrim(src, contract)).toBe(contract);
  });

  it("rethrows an abort", async () => {
    const abort = new DOMException("aborted", "AbortError");
    judge.setJudgeEmbedder({ embed: () => Promise.reject(abort) });
    await expect(judge.judgeTailTrim(src, contract)).rejects.toBe(abort);
    // Whatever the judge throws once the run's signal is aborted is the run's abort.
    const controller = new AbortController();
    const other = new Error("closed");
    judge.setJudgeEmbedder({
      embed: (_texts, signal) => {
        expect(signal).toBe(controller.signal);
        controller.abort();
        return Promise.reject(other);
      },
    });
    await expect(judge.judgeTailTrim(src, contract, controller.signal)).rejects.toBe(other);
  });
});
