import { expect, it, vi } from "vitest";
import { resampleTo16k } from "../../../web/speech/audio";
import { getSpeechPipeline, pageRuntime, setSpeechRuntime } from "../../../web/speech/loader";
import { memoryDirectory, readWav } from "../../support/web/speech-kit";
import { transcribeMedia } from "../../../web/speech/transcribe";
import { startStandInHub } from "../../support/speech-hub/hub";
import { tinyWhisperFiles } from "../../support/speech-hub/tiny-whisper";

const RATE = 16000;
const SECONDS = 60;
const ROUNDS = 3;

it("measures the real-time factor", async () => {
  const hub = await startStandInHub(new Map([["onnx-community/whisper-tiny", tinyWhisperFiles()]]));
  setSpeechRuntime({
    ...pageRuntime(),
    modelHub: () => hub.url,
    cpuDevice: "cpu",
    navigator: undefined,
    platform: { storage: memoryDirectory(), writableFiles: true },
  });
  const pipe = await getSpeechPipeline("tiny");
  await hub.close();

  // 60 s of the espeak sentence, one every 6 s.
  const { samples, rate } = readWav("tests/support/fixtures/speech/spoken.wav");
  const sentence = resampleTo16k(samples, rate);
  const audio = new Float32Array(SECONDS * RATE);
  for (let at = 0; at + sentence.length <= audio.length; at += 6 * RATE) audio.set(sentence, at);
  vi.stubGlobal(
    "OfflineAudioContext",
    class {
      async decodeAudioData() {
        return {
          sampleRate: RATE,
          numberOfChannels: 1,
          length: audio.length,
          getChannelData: () => audio,
        };
      }
    },
  );

  const time = async (work: () => Promise<unknown>) => {
    let best = Infinity;
    for (let i = 0; i < ROUNDS; i++) {
      const t0 = performance.now();
      await work();
      best = Math.min(best, performance.now() - t0);
    }
    return best;
  };
  let segments = 0;
  const transcribe = await time(async () => {
    segments = (await transcribeMedia(new Blob(["wav"]), { language: "en" })).segments.length;
  });
  // Reference: the log-mel features of the same audio in 30 s pieces, as the pipeline takes them.
  const features = await time(async () => {
    for (let at = 0; at < audio.length; at += 30 * RATE)
      await pipe.processor!(audio.subarray(at, at + 30 * RATE));
  });
  console.log(
    `speech: ${SECONDS} s of audio in ${transcribe.toFixed(0)} ms (${segments} segments), best of ${ROUNDS}`,
  );
  console.log(`speech: real-time factor ${(transcribe / 1000 / SECONDS).toFixed(4)}`);
  console.log(`speech: transcription / feature extraction = ${(transcribe / features).toFixed(2)}`);
  expect(segments).toBeGreaterThan(0);
});
