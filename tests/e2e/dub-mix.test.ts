import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { removeHome, startApp, type AppHandle } from "./harness";
import { bundleModule, runWithModule } from "./page-module";

// The dub mix is rendered by WebKit's own offline audio renderer: the gain automation, the
// channel mix-down and the output length are its, so they are checked there.
describe("the dub mix in the application's web view", () => {
  const home = mkdtempSync(join(tmpdir(), "pelundra-e2e-"));
  let app: AppHandle;
  let dub = "";
  beforeAll(async () => {
    dub = await bundleModule("web/speech/dub-mix.ts", "PelDub");
    app = await startApp({ home });
  });
  afterAll(async () => {
    await app?.quit();
    removeHome(home);
  });

  // A 2 s source at a steady 0.5 over `channels` channels at 8 kHz, and speech at a steady 0.1
  // placed at [startMs, lengthMs]; returns the mix's shape and its first channel at `probesMs`.
  const mix = (channels: number, lines: [number, number][], probesMs: number[]) =>
    runWithModule<{
      channels: number;
      frames: number;
      rate: number;
      durationMs: number;
      at: number[];
    }>(
      app,
      dub,
      "PelDub",
      `const rate = 8000;
       const ctx = new OfflineAudioContext(${channels}, 2 * rate, rate);
       const source = ctx.createBuffer(${channels}, 2 * rate, rate);
       for (let c = 0; c < ${channels}; c++) source.getChannelData(c).fill(0.5);
       const lines = ${JSON.stringify(lines)}.map(([startMs, ms]) => ({
         startMs, sampleRate: rate, audio: new Float32Array(ms * rate / 1000).fill(0.1),
       }));
       const out = await m.mixDub(source, lines);
       return {
         channels: out.channels.length, frames: out.channels[0].length, rate: out.sampleRate,
         durationMs: out.durationMs,
         at: ${JSON.stringify(probesMs)}.map((t) => out.channels[0][Math.round(t * rate / 1000)]),
       };`,
    );

  it("dips the source under speech, shares a dip across a short pause, and runs past the source", async () => {
    // Lines at 200-500 and 700-1000 (200 ms apart: one dip), 1300-1600 (300 ms after: its own
    // dip), and 1900-2300, past the 2 s source.
    const lines: [number, number][] = [
      [200, 300],
      [700, 300],
      [1300, 300],
      [1900, 400],
    ];
    const probes = [50, 140, 350, 600, 1150, 1450, 2100];
    const result = await mix(1, lines, probes);
    expect(result.err).toBeUndefined();
    const dip = 10 ** (-13 / 20);
    expect(result.ok).toMatchObject({ channels: 1, frames: 18_400, rate: 8000, durationMs: 2300 });
    const expected = [
      0.5, // full level before the first ramp
      (0.5 * (1 + dip)) / 2, // half way down the ramp into the first line
      0.5 * dip + 0.1, // under speech
      0.5 * dip, // the shared dip between two close lines
      0.5, // back up between lines 300 ms apart
      0.5 * dip + 0.1,
      0.1, // the speech alone, after the source has ended
    ];
    result.ok?.at.forEach((value, i) =>
      expect(value, `at ${probes[i]} ms`).toBeCloseTo(expected[i] ?? NaN, 2),
    );
  });

  it.each([
    [6, 2],
    [2, 2],
    [1, 1],
  ])("mixes a %s-channel source down to %s channel(s)", async (source, out) => {
    const result = await mix(source, [[100, 100]], [1000]);
    expect(result.err).toBeUndefined();
    expect(result.ok).toMatchObject({ channels: out, frames: 16_000 });
    expect(result.ok?.at[0]).toBeGreaterThan(0);
  });
});
