import { describe, expect, it, vi } from "vitest";
import { DubTtsUnavailableError, loadNeuralTts } from "./dub-tts";
import type { NeuralTts } from "./voices/index";

describe("loadNeuralTts", () => {
  it("forgets a failed load, then loads once and keeps the service", async () => {
    const service = { voicesFor: () => [] } as unknown as NeuralTts;
    const importModule = vi
      .fn()
      .mockRejectedValueOnce(new Error("wasm missing"))
      .mockResolvedValue({ createNeuralTts: () => service });

    const failure = await loadNeuralTts(importModule).catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(DubTtsUnavailableError);
    expect(failure).toMatchObject({ name: "DubTtsUnavailableError", message: "wasm missing" });

    await expect(loadNeuralTts(importModule)).resolves.toBe(service);
    await expect(loadNeuralTts(importModule)).resolves.toBe(service);
    expect(importModule).toHaveBeenCalledTimes(2);
  });

  it("has a default message", () => {
    expect(new DubTtsUnavailableError().message).toBe("the neural voice engine could not start");
  });
});
