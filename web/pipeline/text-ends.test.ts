import { describe, expect, it } from "vitest";
import { finalRunStart, isWhiteSpace, withoutFinalRun } from "./text-ends";

describe("text ends", () => {
  it("takes as white space exactly what \\s matches", () => {
    const differ: number[] = [];
    for (let code = 0; code <= 0xffff; code++) {
      if (isWhiteSpace(code) !== /\s/u.test(String.fromCharCode(code))) differ.push(code);
    }
    expect(differ).toEqual([]);
  });

  it.each([
    ["Done.!?", ".!?", false, "Done"],
    ["Done. \u3000\n", ".", true, "Done"],
    ["Done. x", ".", true, "Done. x"],
    ["…؟", "…؟", false, ""],
    ["", ".", true, ""],
    ['Sagte er: "ja." ) ', "\"')", true, 'Sagte er: "ja.'],
  ])("withoutFinalRun(%j, %j, %s) = %j", (text, chars, space, expected) => {
    expect(withoutFinalRun(text, chars, space)).toBe(expected);
    expect(finalRunStart(text, chars, space)).toBe(expected.length);
  });
});
