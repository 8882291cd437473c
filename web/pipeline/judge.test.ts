import { describe, expect, it } from "vitest";
import { cosine } from "./judge";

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
