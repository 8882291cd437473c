import * as ort from "onnxruntime-web";
import { expect, it } from "vitest";
import { createNeuralTts } from "../../../web/speech/voices";
import { memoryVoiceStorage } from "../../support/web/voices-kit";
import {
  chunkForSynthesis,
  chunkLimit,
  normalizeSupertonicText,
} from "../../../web/speech/voices/supertonic-text";
import { startStandInHub } from "../../support/speech-hub/hub";
import { CHUNK, PACK_SAMPLE_RATE, tinySupertonicFiles } from "../../support/speech-hub/tiny-voices";

const ROUNDS = 5;
const VOICE = "supertonic-eng";
// About a minute of speech at the tiny pack's pace, in sentences of a few dozen characters.
const TEXT = Array.from(
  { length: 36 },
  (_, i) => `This is sentence number ${i + 1} of the benchmark.`,
).join(" ");

const time = async (work: () => Promise<unknown>) => {
  let best = Infinity;
  for (let i = 0; i < ROUNDS; i++) {
    const t0 = performance.now();
    await work();
    best = Math.min(best, performance.now() - t0);
  }
  return best;
};

it("measures the real-time factor", async () => {
  const files = tinySupertonicFiles();
  const hub = await startStandInHub(new Map([["pelundra/pelundra-supertonic-3-q8ve", files]]));
  const tts = createNeuralTts({
    storage: memoryVoiceStorage().storage,
    runtime: { importOrt: async () => ort, modelHub: () => hub.url },
  });
  await tts.install(VOICE);
  await hub.close();

  let seconds = 0;
  const synthesis = await time(async () => {
    const { audio, sampleRate } = await tts.synthesize(TEXT, VOICE);
    seconds = audio.length / sampleRate;
  });

  // Reference: the same graphs on the same chunks, fed directly, with nothing around them.
  const session = (name: string) =>
    ort.InferenceSession.create(files.get(`onnx/${name}.onnx`)!, { executionProviders: ["cpu"] });
  const [dp, te, ve, vo] = await Promise.all(
    ["duration_predictor", "text_encoder", "vector_estimator", "vocoder"].map(session),
  );
  const f32 = (n: number, dims: number[], v = 1) =>
    new ort.Tensor("float32", new Float32Array(n).fill(v), dims);
  const inputs = chunkForSynthesis(TEXT, chunkLimit("en")).map((chunk) => {
    const length = normalizeSupertonicText(chunk, "en").length;
    const frames = Math.ceil(Math.floor(((length * 0.05) / 1.05) * PACK_SAMPLE_RATE) / CHUNK);
    return {
      ids: new ort.Tensor("int64", new BigInt64Array(length).fill(65n), [1, length]),
      mask: f32(length, [1, 1, length]),
      frames,
    };
  });
  const styleTtl = f32(12, [1, 3, 4], 0.5);
  const styleDp = f32(4, [1, 2, 2], 0.05);
  const graphs = await time(async () => {
    for (const { ids, mask, frames } of inputs) {
      await dp!.run({ text_ids: ids, style_dp: styleDp, text_mask: mask });
      const { text_emb } = await te!.run({ text_ids: ids, style_ttl: styleTtl, text_mask: mask });
      let latent: ort.Tensor = f32(4 * frames, [1, 4, frames]);
      for (let step = 0; step < 4; step++) {
        latent = (
          await ve!.run({
            noisy_latent: latent,
            text_emb: text_emb!,
            style_ttl: styleTtl,
            latent_mask: f32(frames, [1, 1, frames]),
            text_mask: mask,
            current_step: f32(1, [1], step),
            total_step: f32(1, [1], 4),
          })
        ).denoised_latent!;
      }
      await vo!.run({ latent });
    }
  });

  console.log(
    `voices: ${seconds.toFixed(1)} s of speech (${inputs.length} chunks) in ${synthesis.toFixed(1)} ms, best of ${ROUNDS}`,
  );
  console.log(`voices: real-time factor ${(synthesis / 1000 / seconds).toFixed(5)}`);
  console.log(`voices: synthesis / the graphs alone = ${(synthesis / graphs).toFixed(2)}`);
  expect(seconds).toBeGreaterThan(30);
});
