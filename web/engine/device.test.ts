import { describe, expect, it, vi } from "vitest";
import type { Commands } from "../desktop/commands";
import {
  createDeviceEngine,
  createDeviceJudgeEmbedder,
  JUDGE_DIMENSIONS,
  probeJudge,
} from "./device";

const vector = (n = JUDGE_DIMENSIONS, value: unknown = 0.5) =>
  Array.from({ length: n }, () => value);

function fakeEngine(embedReply: unknown | (() => Promise<unknown>)) {
  const calls: unknown[] = [];
  const cmds = {
    engineTranslate: vi.fn(async (args: Parameters<Commands["engineTranslate"]>[0]) => {
      calls.push(args);
      return `[${args.target}] ${args.text}`;
    }),
    engineEmbed: vi.fn(async (args: { texts: string[] }) => {
      calls.push(args);
      return typeof embedReply === "function"
        ? (embedReply as () => Promise<unknown>)()
        : embedReply;
    }),
  } as unknown as Pick<Commands, "engineTranslate" | "engineEmbed">;
  return { cmds, calls };
}

describe("deviceEngine", () => {
  it("passes text and codes to the native command unchanged", async () => {
    const { cmds, calls } = fakeEngine(null);
    const engine = createDeviceEngine(cmds);
    expect(await engine.translate("Hi", "deu_Latn", "auto")).toBe("[deu_Latn] Hi");
    expect(calls).toEqual([{ text: "Hi", target: "deu_Latn", source: "auto" }]);
    expect(engine).toMatchObject({ id: "madlad-native", where: "device" });
  });

  it("rejects with the native error text", async () => {
    const cmds = {
      engineTranslate: () => Promise.reject("translation timed out"),
    } as unknown as Pick<Commands, "engineTranslate" | "engineEmbed">;
    await expect(createDeviceEngine(cmds).translate("x", "deu_Latn", "eng_Latn")).rejects.toBe(
      "translation timed out",
    );
  });
});

describe("deviceJudgeEmbedder", () => {
  it("sends the texts without a time-out and turns a null into 0", async () => {
    const v = vector();
    v[3] = null;
    const { cmds, calls } = fakeEngine([v, vector()]);
    const [first, second] = await createDeviceJudgeEmbedder(cmds).embed(["a", "b"]);
    expect(calls).toEqual([{ texts: ["a", "b"] }]);
    expect(first).toBeInstanceOf(Float32Array);
    expect(first![3]).toBe(0);
    expect(first![0]).toBe(0.5);
    expect(second).toHaveLength(JUDGE_DIMENSIONS);
  });

  it.each([
    ["too few vectors", [vector()], "judge returned 1 vectors for 2 texts"],
    ["no array at all", { vectors: [] }, "judge returned 0 vectors for 2 texts"],
    ["a short vector", [vector(), vector(383)], "judge returned a 383-dim vector for text 1"],
    ["a vector that is not a list", [7, vector()], "judge returned a 0-dim vector for text 0"],
  ])("rejects %s", async (_, reply, message) => {
    const { cmds } = fakeEngine(reply);
    await expect(createDeviceJudgeEmbedder(cmds).embed(["a", "b"])).rejects.toThrow(message);
  });

  it("rejects an aborted signal before asking the engine", async () => {
    const { cmds, calls } = fakeEngine([vector()]);
    const signal = AbortSignal.abort();
    const err = await createDeviceJudgeEmbedder(cmds)
      .embed(["a"], signal)
      .catch((e: unknown) => e);
    expect(err).toMatchObject({ name: "AbortError", message: "aborted" });
    expect(calls).toEqual([]);
  });
});

describe("probeJudge", () => {
  it.each([
    ["one full vector", [vector()], true],
    ["two vectors", [vector(), vector()], false],
    ["a 383-value vector", [vector(383)], false],
    ["nothing", null, false],
  ])("with %s registers the checker: %s", async (_, reply, want) => {
    const { cmds } = fakeEngine(reply);
    const register = vi.fn();
    expect(await probeJudge(cmds, register)).toBe(want);
    expect(register).toHaveBeenCalledTimes(want ? 1 : 0);
  });

  it("resolves false when the command fails", async () => {
    const { cmds } = fakeEngine(() => Promise.reject("embed task failed: no judge"));
    const register = vi.fn();
    expect(await probeJudge(cmds, register)).toBe(false);
    expect(register).not.toHaveBeenCalled();
  });

  it("registers a checker that asks the same engine", async () => {
    const { cmds, calls } = fakeEngine([vector()]);
    let registered: { embed(t: string[]): Promise<unknown> } | undefined;
    await probeJudge(cmds, (e) => (registered = e));
    await registered!.embed(["again"]);
    expect(calls).toEqual([{ texts: ["ok"] }, { texts: ["again"] }]);
  });
});
