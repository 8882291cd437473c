import { describe, expect, it } from "vitest";
import { graphemeBoundary } from "./graphemes";

describe("graphemeBoundary", () => {
  // Each case: text, where a cut was wanted, where it may fall.
  it.each([
    ["plain text stays where asked", "abcdef", 3, 3],
    ["below the start", "abc", -2, 0],
    ["past the end", "abc", 9, 3],
    ["inside a surrogate pair, nearer its start", "a\u{1D446}b", 2, 1],
    ["inside a family emoji, nearer its end", "x👨‍👩‍👧y", 8, 9],
    ["inside a flag", "🇫🇷!", 2, 0],
    ["inside an emoji with a skin tone", "👍🏽.", 3, 4],
    ["between a letter and its two combining marks", "a\u0323\u0302b", 1, 0],
    ["a CJK Extension B character", "𠀀𠀁", 3, 2],
  ])("%s", (_name, text, at, want) => {
    expect(graphemeBoundary(text, at)).toBe(want);
  });
});
