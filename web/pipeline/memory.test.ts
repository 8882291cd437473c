import { describe, expect, it } from "vitest";
import { tmKey } from "./memory";

describe("tmKey", () => {
  it.each([
    ["abc", "eng_Latn|deu_Latn|193485963|3"],
    ["", "eng_Latn|deu_Latn|5381|0"],
    // long enough to wrap past 32 bits several times
    ["The quick brown fox jumps.", "eng_Latn|deu_Latn|717489269|26"],
    // negative hash; the emoji counts as two UTF-16 code units
    ["Grüße 😀", "eng_Latn|deu_Latn|-1521458821|8"],
  ])("keys %j as %s", (sentence, key) => {
    expect(tmKey("eng_Latn", "deu_Latn", sentence)).toBe(key);
  });
});
