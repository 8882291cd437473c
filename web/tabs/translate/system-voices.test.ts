import { describe, expect, it, vi } from "vitest";
import {
  VOICES_WAIT_MS,
  bestVoice,
  createSystemSpeech,
  voiceScore,
  type SpeechPlatform,
  type VoiceLike,
} from "./system-voices";

const voice = (lang: string, localService = false, isDefault = false, name = lang) => ({
  lang,
  localService,
  default: isDefault,
  name,
});

describe("choosing a voice", () => {
  it.each<[string, VoiceLike, string, number | null]>([
    ["the same tag", voice("en-US"), "en-US", 40],
    ["the same tag written otherwise", voice("en_us"), "EN-us", 40],
    ["the same primary subtag", voice("en-GB"), "en", 20],
    ["a tag that only begins alike", voice("eng"), "en", null],
    ["another language", voice("de-DE"), "en-US", null],
    ["a local voice", voice("en-US", true), "en-US", 48],
    ["the default voice", voice("en", false, true), "en-US", 21],
    ["a local default voice of the primary subtag", voice("en-AU", true, true), "en", 29],
  ])("scores %s", (_label, v, tag, score) => {
    expect(voiceScore(v, tag)).toBe(score);
  });

  it("takes the highest score, the first listed on a tie, and none when nothing fits", () => {
    const a = voice("en-GB", false, false, "a");
    const b = voice("en-US", false, false, "b");
    const c = voice("en-US", false, false, "c");
    const local = voice("en-IE", true, false, "local");
    expect(bestVoice([a, b, c], "en-US")?.name).toBe("b");
    expect(bestVoice([a, local], "en-US")?.name).toBe("local");
    expect(bestVoice([b, c], "en")?.name).toBe("b");
    expect(bestVoice([a, b], "fr")).toBeNull();
    expect(bestVoice([], "en")).toBeNull();
  });
});

// A platform whose voice list the test sets, with utterances it records.
function platform(initial: ReturnType<typeof voice>[] = []) {
  let voices = initial;
  const listeners = new Set<() => void>();
  const timers: (() => void)[] = [];
  const spoken: SpeechSynthesisUtterance[] = [];
  const synth = {
    getVoices: vi.fn(() => voices as unknown as SpeechSynthesisVoice[]),
    speak: vi.fn((u: SpeechSynthesisUtterance) => void spoken.push(u)),
    cancel: vi.fn(),
    addEventListener: (_: string, fn: () => void) => void listeners.add(fn),
    removeEventListener: (_: string, fn: () => void) => void listeners.delete(fn),
  };
  class Utterance {
    voice: unknown = null;
    lang = "";
    onstart: (() => void) | null = null;
    onend: (() => void) | null = null;
    onerror: (() => void) | null = null;
    constructor(readonly text: string) {}
  }
  const p: SpeechPlatform = {
    synth: synth as unknown as SpeechPlatform["synth"],
    Utterance: Utterance as unknown as SpeechPlatform["Utterance"],
    setTimeout: (fn, ms) => {
      expect(ms).toBe(VOICES_WAIT_MS);
      timers.push(fn);
    },
  };
  return {
    p,
    synth,
    spoken,
    listeners,
    setVoices: (v: ReturnType<typeof voice>[]) => (voices = v),
    voicesChanged: () => [...listeners].forEach((fn) => fn()),
    timeout: () => timers.forEach((fn) => fn()),
  };
}

describe("the system voices", () => {
  it("uses a list the platform already has, without waiting", async () => {
    const { p } = platform([voice("en-US")]);
    expect(await createSystemSpeech(p).hasSystemVoice("en")).toBe(true);
  });

  it("waits for the first voiceschanged event when the list starts empty", async () => {
    const t = platform();
    const speech = createSystemSpeech(t.p);
    const answer = speech.hasSystemVoice("en");
    t.setVoices([voice("en-US")]);
    t.voicesChanged();
    expect(await answer).toBe(true);
    expect(t.listeners.size).toBe(0);
  });

  it("gives up after the wait and keeps the empty list for the page", async () => {
    const t = platform();
    const speech = createSystemSpeech(t.p);
    const answer = speech.hasSystemVoice("en");
    t.timeout();
    expect(await answer).toBe(false);
    // Voices that turn up later are not looked at again.
    t.setVoices([voice("en-US")]);
    expect(await speech.hasSystemVoice("en")).toBe(false);
    expect(t.synth.getVoices).toHaveBeenCalledTimes(2);
  });

  it("speaks with the best voice in that voice's language and reports start and end", async () => {
    const t = platform([voice("en-GB", false, false, "gb"), voice("en-US", true, false, "us")]);
    const speech = createSystemSpeech(t.p);
    const states: boolean[] = [];
    await speech.speakText("Good day.", "en", (on) => states.push(on));
    expect(t.synth.cancel).toHaveBeenCalledOnce();
    const [u] = t.spoken;
    expect(u).toMatchObject({ text: "Good day.", lang: "en-US", voice: { name: "us" } });
    u!.onstart!(new Event("start") as SpeechSynthesisEvent);
    u!.onerror!(new Event("error") as SpeechSynthesisErrorEvent);
    expect(states).toEqual([true, false]);
  });

  it.each([
    ["a blank text", "  ", "en"],
    ["a language without a voice", "Bonjour.", "fr"],
  ])("says nothing for %s", async (_label, text, tag) => {
    const t = platform([voice("en-US")]);
    await createSystemSpeech(t.p).speakText(text, tag, () => undefined);
    expect(t.spoken).toEqual([]);
  });

  it("is unavailable on a page without speech synthesis", async () => {
    const speech = createSystemSpeech(null);
    expect(speech.speechAvailable()).toBe(false);
    expect(await speech.hasSystemVoice("en")).toBe(false);
    await speech.speakText("Hi.", "en", () => undefined);
    speech.stopSpeaking();
  });
});
