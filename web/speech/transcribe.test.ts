import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { UNDECODABLE_MEDIA_MESSAGE, speechSamples, type SampleSource } from "./audio";
import { pageRuntime, setSpeechRuntime } from "./loader";
import { startRecording, type RecordingPlatform } from "./record";
import type { AsrOptions, AsrPipeline, AsrResult, SpeechLibrary } from "./runtime";
import { languageParts, libraryOf, memoryDirectory } from "../../tests/support/web/speech-kit";
import { NO_AUDIO_MESSAGE, transcribeClip, transcribeMedia, transcribeSamples } from "./transcribe";

const RATE = 16000;

interface Run {
  seconds: [number, number];
  options: AsrOptions | undefined;
}

/**
 * A pipeline that answers each run with `answer` (seconds from the window's start), records
 * the windows and options it was given, and thinks every clip is in `language`.
 */
function fakePipeline(
  answer: (run: Run, index: number) => AsrResult | AsrResult[] | Error,
  language = "de",
) {
  const runs: Run[] = [];
  let offset = 0;
  const pipe = Object.assign(async (audio: Float32Array, options?: AsrOptions) => {
    // Windows are views into one array, so their place in it is their start.
    offset = audio.byteOffset / 4;
    const run = {
      seconds: [offset / RATE, (offset + audio.length) / RATE] as [number, number],
      options,
    };
    runs.push(run);
    const a = answer(run, runs.length - 1);
    if (a instanceof Error) throw a;
    return a;
  }, languageParts(language)) as unknown as AsrPipeline;
  return { pipe, runs };
}

function usePipeline(pipe: AsrPipeline) {
  setSpeechRuntime({
    ...pageRuntime(),
    importLibrary: async () => libraryOf(pipe),
    navigator: undefined,
    platform: { storage: memoryDirectory(), writableFiles: true },
  });
}

/** Decoding that hands back `samples` at 16 kHz (or fails), standing in for Web Audio. */
function useDecoder(samples: Float32Array | Error, channels = 1) {
  class FakeContext {
    async decodeAudioData() {
      if (samples instanceof Error) throw samples;
      const data = samples;
      return {
        sampleRate: RATE,
        numberOfChannels: channels,
        length: data.length,
        getChannelData: (c: number) => (c === 0 ? data : data.map((v) => -v + 1)),
      };
    }
  }
  vi.stubGlobal("OfflineAudioContext", FakeContext);
}

const seconds = (s: number) => new Float32Array(Math.round(s * RATE));
const chunk = (text: string, start: number, end: number | null) => ({
  text,
  timestamp: [start, end] as [number, number | null],
});

beforeEach(() => vi.unstubAllGlobals());
afterEach(() => {
  setSpeechRuntime(pageRuntime());
  vi.unstubAllGlobals();
});

describe("transcribing a media file", () => {
  it("goes through 40 s in two windows that overlap by 5 s and joins their segments", async () => {
    const { pipe, runs } = fakePipeline((run) =>
      run.seconds[0] === 0
        ? { chunks: [chunk("first", 1, 12), chunk("until thirty", 20, 30)] }
        : {
            chunks: [
              chunk("seen twice", 0, 4.5), // 25.0–29.5 s: heard before the last end, dropped
              chunk("just before", 4.9, 8), // 29.9 s: starts at the last end instead
              chunk("open", 10, null), // runs to the end of the window
            ],
          },
    );
    usePipeline(pipe);
    useDecoder(seconds(40));
    const progress: unknown[] = [];
    const result = await transcribeMedia(new Blob(["x"]), {
      language: "en-GB",
      onProgress: (p) => progress.push(p),
    });
    expect(runs.map((r) => r.seconds)).toEqual([
      [0, 30],
      [25, 40],
    ]);
    expect(result).toEqual({
      language: "en",
      segments: [
        { text: "first", startMs: 1000, endMs: 12000 },
        { text: "until thirty", startMs: 20000, endMs: 30000 },
        { text: "just before", startMs: 30000, endMs: 33000 },
        { text: "open", startMs: 35000, endMs: 40000 },
      ],
      durationMs: 40000,
    });
    expect(runs[0]!.options).toEqual({
      task: "transcribe",
      language: "en",
      return_timestamps: true,
      chunk_length_s: 30,
      stride_length_s: 5,
    });
    expect(progress).toEqual([
      { phase: "decode", pct: 0 },
      { phase: "decode", pct: 100 },
      { phase: "transcribe", pct: 75, partialSegments: result.segments.slice(0, 2) },
      { phase: "transcribe", pct: 100, partialSegments: result.segments },
    ]);
  });

  // A sentence that runs across the first window's edge is heard twice: cut off by the first
  // window, whole by the second. What the second adds after the first's last end is kept.
  it.each<[string, ReturnType<typeof chunk>, { text: string; startMs: number; endMs: number }[]]>([
    [
      "keeps the words of a sentence after the edge",
      chunk("good evening and welcome to the harbour", 3, 8), // 28–33 s
      [{ text: "welcome to the harbour", startMs: 30179, endMs: 33000 }],
    ],
    [
      "keeps a word cut in half by the edge",
      chunk("今日は良い天気ですね", 3, 8),
      [{ text: "良い天気ですね", startMs: 30000, endMs: 33000 }],
    ],
    ["adds nothing for a chunk heard whole before", chunk("seen twice", 0, 4.5), []],
    ["adds nothing when the rest is mostly heard", chunk("hello there", 2, 5.2), []],
  ])("%s", async (_, straddling, added) => {
    const { pipe } = fakePipeline((run) =>
      run.seconds[0] === 0
        ? { chunks: [chunk("good evening and wel", 28, 30)] }
        : { chunks: [straddling, chunk("next line", 12, 14)] },
    );
    usePipeline(pipe);
    useDecoder(seconds(40));
    const { segments } = await transcribeMedia(new Blob(["x"]), { language: "en" });
    expect(segments).toEqual([
      { text: "good evening and wel", startMs: 28000, endMs: 30000 },
      ...added,
      { text: "next line", startMs: 37000, endMs: 39000 },
    ]);
  });

  it("detects the spoken language once, then transcribes every window in it", async () => {
    const { pipe, runs } = fakePipeline(() => ({ chunks: [] }), "de");
    usePipeline(pipe);
    useDecoder(seconds(200));
    const result = await transcribeMedia(new Blob(["x"]));
    expect(result.language).toBe("de");
    expect(runs.map((r) => [r.seconds, r.options?.language, r.options?.return_language])).toEqual([
      [[0, 30], "de", true],
      [[25, 150], "de", true],
      [[145, 200], "de", true],
    ]);
  });

  // The worker reads a recording from the page this way: it must ask for each window only when
  // it comes to it, and hold nothing of the recording but what it asked for.
  it.each<[string, string | undefined, [number, number, number][]]>([
    [
      "in a given language",
      "en",
      [
        [0, 30, 0],
        [25, 150, 1],
        [145, 200, 2],
      ],
    ],
    [
      "detecting the language first",
      undefined,
      [
        [0, 30, 0],
        [0, 30, 0],
        [25, 150, 1],
        [145, 200, 2],
      ],
    ],
  ])(
    "reads each window from a source just before transcribing it, %s",
    async (_, language, reads) => {
      const { pipe, runs } = fakePipeline(() => ({ chunks: [] }), "de");
      usePipeline(pipe);
      const whole = Float32Array.from(seconds(200), (_, i) => i);
      const asked: [number, number, number][] = [];
      const source: SampleSource = {
        length: whole.length,
        read: async (start, end) => {
          // What the run was handed is a copy; a view would let it reach the whole recording.
          asked.push([start / RATE, end / RATE, runs.length]);
          return whole.slice(start, end);
        },
      };
      const heard: number[] = [];
      const listening = Object.assign(async (audio: Float32Array, o?: AsrOptions) => {
        heard.push(audio[0]! / RATE, audio.length / RATE);
        return pipe(audio, o);
      }, pipe) as AsrPipeline;
      usePipeline(listening);
      const result = await transcribeSamples(source, language ? { language } : {});
      expect(asked).toEqual(reads);
      expect(heard).toEqual([0, 30, 25, 125, 145, 55]);
      expect(result.language).toBe(language ?? "de");
    },
  );

  it("retries a failing run once with fewer options", async () => {
    const { pipe, runs } = fakePipeline((run, i) =>
      i === 0 ? new Error("bad option") : { chunks: [chunk("hi", 0, 1)] },
    );
    usePipeline(pipe);
    useDecoder(seconds(2));
    const result = await transcribeMedia(new Blob(["x"]), { language: "fr" });
    expect(runs.map((r) => r.options)).toEqual([
      {
        task: "transcribe",
        language: "fr",
        return_timestamps: true,
        chunk_length_s: 30,
        stride_length_s: 5,
      },
      { return_timestamps: true, chunk_length_s: 30, stride_length_s: 5 },
    ]);
    expect(result.segments).toEqual([{ text: "hi", startMs: 0, endMs: 1000 }]);
  });

  it("averages the channels of a media file", async () => {
    let heard: number[] = [];
    const { pipe } = fakePipeline(() => ({ chunks: [] }));
    const recording = Object.assign(async (audio: Float32Array, o?: AsrOptions) => {
      heard = Array.from(audio.subarray(0, 2));
      return pipe(audio, o);
    }, pipe);
    usePipeline(recording as AsrPipeline);
    const samples = seconds(1).fill(0.25);
    useDecoder(samples, 2); // the second channel is 1 − the first: 0.75
    await transcribeMedia(new Blob(["x"]), { language: "en" });
    expect(heard).toEqual([0.5, 0.5]);
  });

  it("takes the sound a caller decoded already instead of decoding the file again", async () => {
    const heard: Float32Array[] = [];
    const { pipe } = fakePipeline(() => ({ chunks: [] }));
    usePipeline(
      Object.assign(async (audio: Float32Array, o?: AsrOptions) => {
        heard.push(audio.slice());
        return pipe(audio, o);
      }, pipe) as AsrPipeline,
    );
    useDecoder(new Error("decoded a second time"));
    // 40 s of 48 kHz stereo whose channels differ everywhere, so that a misplaced window shows.
    const stereo48k = [0, 1].map((c) =>
      Float32Array.from({ length: 40 * 48000 }, (_, i) => Math.sin(i / (700 + 300 * c))),
    );
    const audio = {
      sampleRate: 48000,
      numberOfChannels: 2,
      length: 40 * 48000,
      getChannelData: (c: number) => stereo48k[c]!,
    };
    await transcribeMedia(new Blob(["x"]), { language: "en", audio });
    // Each window is made from the sound as it is heard, just as the whole recording would be.
    const whole = speechSamples(audio, true);
    expect(heard.map((w) => w.length)).toEqual([30 * RATE, 15 * RATE]);
    const differing = (w: Float32Array, at: number) =>
      w.findIndex((v, i) => v !== whole[at * RATE + i]);
    expect([differing(heard[0]!, 0), differing(heard[1]!, 25)]).toEqual([-1, -1]);
    // Both channels, averaged: channel 0 alone would give 0.0043.
    expect([...heard[0]!.subarray(0, 2)].map((v) => Math.round(v * 1e4) / 1e4)).toEqual([
      0, 0.0036,
    ]);
  });

  it.each<[string, Float32Array | Error, string]>([
    ["an undecodable file", new Error("EncodingError"), UNDECODABLE_MEDIA_MESSAGE],
    ["a file under 50 ms", seconds(0.049), NO_AUDIO_MESSAGE],
  ])("refuses %s", async (_, decoded, message) => {
    usePipeline(fakePipeline(() => ({ chunks: [] })).pipe);
    useDecoder(decoded);
    await expect(transcribeMedia(new Blob(["x"]))).rejects.toThrow(message);
  });

  it.each([
    ["before decoding", 0],
    ["after decoding", 1],
    ["after loading the model", 2],
    ["before the second window", 3],
  ])("stops %s when aborted", async (_, at) => {
    const controller = new AbortController();
    const { pipe, runs } = fakePipeline(() => {
      if (at === 3) controller.abort();
      return { chunks: [] };
    });
    const lib = libraryOf(pipe);
    setSpeechRuntime({
      ...pageRuntime(),
      importLibrary: async () => {
        if (at === 2) controller.abort();
        return lib;
      },
      navigator: undefined,
      platform: { storage: memoryDirectory(), writableFiles: true },
    });
    useDecoder(seconds(40));
    if (at === 0) controller.abort();
    const options = {
      language: "en",
      signal: controller.signal,
      onProgress: (p: { phase: string; pct: number }) => {
        if (at === 1 && p.phase === "decode" && p.pct === 100) controller.abort();
      },
    };
    await expect(transcribeMedia(new Blob(["x"]), options)).rejects.toMatchObject({
      name: "AbortError",
      message: "aborted",
    });
    expect(runs.length).toBe(at === 3 ? 1 : 0);
  });
});

describe("transcribing a clip", () => {
  it("detects the language when none is given and reports it as FLORES", async () => {
    const { pipe, runs } = fakePipeline(() => ({ text: "  Guten Tag  " }), "de");
    usePipeline(pipe);
    expect(await transcribeClip(seconds(1), undefined, undefined, "tiny")).toEqual({
      text: "Guten Tag",
      detectedFlores: "deu_Latn",
    });
    expect(runs[0]!.options).toEqual({ task: "transcribe", language: "de", return_language: true });
  });

  it("uses a given language and reports none", async () => {
    const { pipe, runs } = fakePipeline(() => [{ text: "one" }, { text: "two " }]);
    usePipeline(pipe);
    expect(await transcribeClip(seconds(1), "nb-NO", undefined, "tiny")).toEqual({
      text: "one two",
      detectedFlores: null,
    });
    expect(runs[0]!.options).toEqual({ task: "transcribe", language: "no" });
  });

  it("retries without options when the first run fails", async () => {
    const { pipe, runs } = fakePipeline((_, i) => (i === 0 ? new Error("no") : { text: "fine" }));
    usePipeline(pipe);
    expect((await transcribeClip(seconds(1), "en", undefined, "tiny")).text).toBe("fine");
    expect(runs.map((r) => r.options)).toEqual([{ task: "transcribe", language: "en" }, undefined]);
  });
});

describe("recording", () => {
  /** A recorder that delivers `chunks` when stopped, or ends by itself when the track does. */
  function fakeRecording(chunks: Blob[], opts: { endsBySelf?: boolean; fireStop?: boolean } = {}) {
    const stopped: string[] = [];
    class FakeRecorder extends EventTarget {
      state: RecordingState = "inactive";
      constructor(readonly stream: MediaStream) {
        super();
      }
      start() {
        this.state = "recording";
        if (opts.endsBySelf) {
          this.state = "inactive";
          this.deliver();
        }
      }
      stop() {
        if (this.state === "inactive") throw new DOMException("inactive", "InvalidStateError");
        this.state = "inactive";
        queueMicrotask(() => this.deliver());
      }
      private deliver() {
        for (const data of chunks)
          this.dispatchEvent(Object.assign(new Event("dataavailable"), { data }));
        if (opts.fireStop !== false) this.dispatchEvent(new Event("stop"));
      }
    }
    const platform: RecordingPlatform = {
      getUserMedia: async () =>
        ({ getTracks: () => [{ stop: () => stopped.push("track") }] }) as unknown as MediaStream,
      MediaRecorder: FakeRecorder as unknown as RecordingPlatform["MediaRecorder"],
    };
    return { platform, stopped };
  }

  it("returns an empty text at once when nothing was recorded, without waiting for the model", async () => {
    const never = new Promise<SpeechLibrary>(() => undefined);
    setSpeechRuntime({
      ...pageRuntime(),
      importLibrary: () => never,
      navigator: undefined,
      platform: { storage: memoryDirectory(), writableFiles: true },
    });
    const { platform, stopped } = fakeRecording([new Blob([])]);
    const session = await startRecording(undefined, undefined, "tiny", platform);
    expect(await session.stop()).toEqual({ text: "", detectedFlores: null });
    expect(stopped).toEqual(["track"]);
  });

  it("does not wait for a stop event from a recorder that ended by itself", async () => {
    const { platform, stopped } = fakeRecording([], { endsBySelf: true, fireStop: false });
    // The model never loads: nothing was recorded, so it is not needed (and no test reaches
    // beyond this machine for it).
    setSpeechRuntime({
      ...pageRuntime(),
      importLibrary: () => new Promise<SpeechLibrary>(() => undefined),
      navigator: undefined,
      platform: { storage: memoryDirectory(), writableFiles: true },
    });
    const session = await startRecording(undefined, undefined, "tiny", platform);
    await expect(session.stop()).resolves.toEqual({ text: "", detectedFlores: null });
    expect(stopped).toEqual(["track"]);
  });

  it("transcribes what was recorded from channel 0, reporting progress", async () => {
    const { pipe } = fakePipeline(() => ({ text: "hello there" }), "en");
    usePipeline(pipe);
    useDecoder(seconds(1), 2);
    const { platform, stopped } = fakeRecording([new Blob(["aac"], { type: "audio/mp4" })]);
    const progress: [string, number][] = [];
    const session = await startRecording(
      undefined,
      (l, f) => progress.push([l, f]),
      "tiny",
      platform,
    );
    expect(await session.stop()).toEqual({ text: "hello there", detectedFlores: "eng_Latn" });
    expect(stopped).toEqual(["track"]);
    expect(progress).toContainEqual(["Transcribing on your device…", 0.95]);
    expect(progress.at(-1)).toEqual(["", 1]);
  });

  it("rejects when the microphone is refused, and cancel releases it", async () => {
    setSpeechRuntime({
      ...pageRuntime(),
      navigator: undefined,
      platform: { storage: memoryDirectory(), writableFiles: true },
    });
    const refused: RecordingPlatform = {
      getUserMedia: () => Promise.reject(new DOMException("denied", "NotAllowedError")),
      MediaRecorder: class {} as unknown as RecordingPlatform["MediaRecorder"],
    };
    await expect(startRecording(undefined, undefined, "tiny", refused)).rejects.toMatchObject({
      name: "NotAllowedError",
    });
    const { platform, stopped } = fakeRecording([new Blob(["x"])]);
    (await startRecording(undefined, undefined, "tiny", platform)).cancel();
    expect(stopped).toEqual(["track"]);
  });
});
