import { describe, expect, it } from "vitest";
import { countTerm, escapeRegex, replaceTerm, termRegex } from "./term-match";
import { TERM_CASES } from "./term-match.cases";

describe("term matching", () => {
  it.each(TERM_CASES)("$name", ({ text, term, options, replacement, count, replaced }) => {
    expect(countTerm(text, term, options)).toBe(count);
    // Counting twice must not be thrown off by a global expression's position.
    expect(countTerm(text, term, options)).toBe(count);
    if (replaced !== undefined)
      expect(replaceTerm(text, term, replacement!, options)).toBe(replaced);
  });

  it("gives no expression for a blank term and a global Unicode one otherwise", () => {
    expect(termRegex("   ")).toBeNull();
    expect(termRegex("cat")!.flags).toBe("giu");
    expect(termRegex("cat", { caseSensitive: true })!.flags).toBe("gu");
  });

  it("escapes exactly the pattern syntax characters", () => {
    const syntax = ".*+?^${}()|[]\\";
    expect(escapeRegex(syntax)).toBe(syntax.replace(/./g, "\\$&"));
    expect(escapeRegex("a-b/c,d")).toBe("a-b/c,d");
    expect(new RegExp(`^${escapeRegex(syntax + "-")}$`, "u").test(syntax + "-")).toBe(true);
  });
});
