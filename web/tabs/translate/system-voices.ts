// Reading a translation aloud with the web view's own speech synthesis. The web view may offer
// no voice at all, or voices for a few languages only (WebKitGTK's are English), so every call
// first asks whether a voice fits the language.

/** The parts of a platform voice the choice looks at. */
export interface VoiceLike {
  lang: string;
  localService: boolean;
  default: boolean;
}

/** Lower case with "_" as "-", so "en_US" and "en-us" compare equal. */
function normaliseTag(tag: string): string {
  return tag.toLowerCase().replace(/_/g, "-");
}

const primaryOf = (tag: string): string => tag.split("-")[0]!;

/**
 * How well a voice fits a language tag: 40 for the same tag, 20 for the same primary subtag,
 * null when neither; +8 for a voice on this machine, +1 for the default voice.
 */
export function voiceScore(voice: VoiceLike, wanted: string): number | null {
  const have = normaliseTag(voice.lang ?? "");
  const want = normaliseTag(wanted);
  let score: number;
  if (have === want) score = 40;
  else if (primaryOf(have) === primaryOf(want)) score = 20;
  else return null;
  if (voice.localService) score += 8;
  if (voice.default) score += 1;
  return score;
}

/** The best voice for a tag; the first listed wins a tie; null when none fits. */
export function bestVoice<V extends VoiceLike>(voices: readonly V[], wanted: string): V | null {
  let best: V | null = null;
  let bestScore = -1;
  for (const voice of voices) {
    const score = voiceScore(voice, wanted);
    if (score !== null && score > bestScore) {
      best = voice;
      bestScore = score;
    }
  }
  return best;
}

/** The speech calls of the Translate tab's speak button. */
export interface SystemSpeech {
  /** The page has speech synthesis at all. */
  speechAvailable(): boolean;
  /** A system voice fits the tag; false without speech. */
  hasSystemVoice(tag: string): Promise<boolean>;
  /**
   * Speaks the text with the best voice for the tag, after cancelling any current speech;
   * `onSpeaking` hears true at the start and false at the end or on an error. Does nothing
   * without speech, for a blank text or when no voice fits.
   */
  speakText(text: string, tag: string, onSpeaking: (speaking: boolean) => void): Promise<void>;
  /** Cancels all speech. */
  stopSpeaking(): void;
}

/** What the speech calls need of the page; tests pass their own. */
export interface SpeechPlatform {
  synth: Pick<
    SpeechSynthesis,
    "getVoices" | "speak" | "cancel" | "addEventListener" | "removeEventListener"
  >;
  Utterance: new (text: string) => SpeechSynthesisUtterance;
  setTimeout(fn: () => void, ms: number): unknown;
}

/** How long to wait for a platform that lists its voices late. */
export const VOICES_WAIT_MS = 1500;

function pagePlatform(): SpeechPlatform | null {
  const w = globalThis.window as (Window & typeof globalThis) | undefined;
  if (!w || !("speechSynthesis" in w) || typeof w.SpeechSynthesisUtterance !== "function") {
    return null;
  }
  return {
    synth: w.speechSynthesis,
    Utterance: w.SpeechSynthesisUtterance,
    setTimeout: (fn, ms) => w.setTimeout(fn, ms),
  };
}

/**
 * The page's system voices. The voice list is read once and kept, also when it is empty: at
 * once when the platform already lists voices, else after its first `voiceschanged` event or
 * `VOICES_WAIT_MS`, whichever comes first.
 */
export function createSystemSpeech(platform: SpeechPlatform | null = pagePlatform()): SystemSpeech {
  let voices: Promise<SpeechSynthesisVoice[]> | null = null;

  function voiceList(): Promise<SpeechSynthesisVoice[]> {
    if (!platform) return Promise.resolve([]);
    voices ??= new Promise((resolve) => {
      const now = platform.synth.getVoices();
      if (now.length > 0) {
        resolve(now);
        return;
      }
      let settled = false;
      const take = () => {
        if (settled) return;
        settled = true;
        platform.synth.removeEventListener("voiceschanged", take);
        resolve(platform.synth.getVoices());
      };
      platform.synth.addEventListener("voiceschanged", take);
      platform.setTimeout(take, VOICES_WAIT_MS);
    });
    return voices;
  }

  return {
    speechAvailable: () => platform !== null,
    async hasSystemVoice(tag) {
      return bestVoice(await voiceList(), tag) !== null;
    },
    async speakText(text, tag, onSpeaking) {
      if (!platform || text.trim() === "") return;
      const voice = bestVoice(await voiceList(), tag);
      if (!voice) return;
      platform.synth.cancel();
      const utterance = new platform.Utterance(text);
      utterance.voice = voice;
      utterance.lang = voice.lang;
      utterance.onstart = () => onSpeaking(true);
      utterance.onend = () => onSpeaking(false);
      utterance.onerror = () => onSpeaking(false);
      platform.synth.speak(utterance);
    },
    stopSpeaking() {
      platform?.synth.cancel();
    },
  };
}
