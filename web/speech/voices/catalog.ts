// The neural voices this application offers, and the lookups by language.

export type VoiceProvider = "mms" | "supertonic";

export interface NeuralVoice {
  id: string;
  /** ISO 639-3 code: the language part of a FLORES code. */
  lang: string;
  /** The name shown to people. */
  name: string;
  /** Approximate download size in megabytes (10^6 bytes); also the progress denominator. */
  sizeMB: number;
  providerId: VoiceProvider;
  /** The model hub repository, "<account>/<repository>". */
  modelId: string;
  /** For voices of a multilingual pack: the engine's language tag. */
  engineLang?: string;
  /** For voices of a multilingual pack: the pack, whose files its voices share. */
  packId?: string;
}

/** The hub accounts that hold the voices: public conversions, and our own repositories. */
export const VOICE_ACCOUNTS = { public: "Xenova", own: "pelundra" } as const;

export const SUPERTONIC_PACK = "supertonic-3-q8ve";
const MMS_MB = 39;
const PACK_MB = 198;

const publicMms: [string, string][] = [
  ["eng", "English"],
  ["fra", "French"],
  ["deu", "German"],
  ["spa", "Spanish"],
  ["por", "Portuguese"],
  ["rus", "Russian"],
  ["ara", "Arabic"],
  ["hin", "Hindi"],
  ["vie", "Vietnamese"],
  ["kor", "Korean"],
  ["ron", "Romanian"],
  ["yor", "Yoruba"],
];

const ownMms: [string, string][] = [
  ["fas", "Persian"],
  ["tur", "Türkçe (Turkish)"],
  ["urd", "اردو (Urdu)"],
  ["ind", "Bahasa Indonesia (Indonesian)"],
  ["tha", "ไทย (Thai)"],
  ["pol", "Polski (Polish)"],
  ["ukr", "Українська (Ukrainian)"],
  ["nld", "Nederlands (Dutch)"],
  ["ben", "বাংলা (Bengali)"],
  ["tam", "தமிழ் (Tamil)"],
];

const packVoices: [string, string, string][] = [
  ["eng", "en", "English"],
  ["por", "pt", "Português (Portuguese)"],
  ["pol", "pl", "Polski (Polish)"],
  ["ita", "it", "Italiano (Italian)"],
  ["rus", "ru", "Русский (Russian)"],
  ["deu", "de", "Deutsch (German)"],
  ["spa", "es", "Español (Spanish)"],
  ["fin", "fi", "Suomi (Finnish)"],
  ["vie", "vi", "Tiếng Việt (Vietnamese)"],
  ["fra", "fr", "Français (French)"],
  ["kor", "ko", "한국어 (Korean)"],
  ["ind", "id", "Bahasa Indonesia"],
  ["nld", "nl", "Nederlands (Dutch)"],
  ["jpn", "ja", "日本語 (Japanese)"],
  ["hrv", "hr", "Hrvatski (Croatian)"],
  ["bul", "bg", "Български (Bulgarian)"],
  ["ukr", "uk", "Українська (Ukrainian)"],
  ["ara", "ar", "العربية (Arabic)"],
  ["dan", "da", "Dansk (Danish)"],
  ["hun", "hu", "Magyar (Hungarian)"],
  ["ron", "ro", "Română (Romanian)"],
  ["tur", "tr", "Türkçe (Turkish)"],
];

const mms =
  (account: string, prefix: string) =>
  ([lang, name]: [string, string]): NeuralVoice => ({
    id: `mms-${lang}`,
    lang,
    name,
    sizeMB: MMS_MB,
    providerId: "mms",
    modelId: `${account}/${prefix}mms-tts-${lang}`,
  });

/** Every voice, in the order that settles ties. */
export const CATALOG: readonly NeuralVoice[] = Object.freeze([
  ...publicMms.map(mms(VOICE_ACCOUNTS.public, "")),
  ...ownMms.map(mms(VOICE_ACCOUNTS.own, "pelundra-")),
  ...packVoices.map(([lang, engineLang, name]): NeuralVoice => ({
    id: `supertonic-${lang}`,
    lang,
    name,
    sizeMB: PACK_MB,
    providerId: "supertonic",
    modelId: `${VOICE_ACCOUNTS.own}/pelundra-${SUPERTONIC_PACK}`,
    engineLang,
    packId: SUPERTONIC_PACK,
  })),
]);

/** FLORES language parts whose voices are filed under another code. */
export const VOICE_ALIASES: Readonly<Record<string, string>> = { arb: "ara", pes: "fas" };

/** Relative synthesis time of each provider; lower is faster. */
export const PROVIDER_SPEED: Readonly<Record<VoiceProvider, number>> = {
  supertonic: 0.296,
  mms: 1.205,
};

const byId = new Map(CATALOG.map((v) => [v.id, v]));

export function voiceById(id: string): NeuralVoice | undefined {
  return byId.get(id);
}

/** The catalogue entry of an id; an id outside the catalogue fails with its message. */
export function requireVoice(id: string): NeuralVoice {
  const voice = byId.get(id);
  if (!voice) throw new Error(`unknown neural voice: ${id}`);
  return voice;
}

/** The language part of a FLORES code, trimmed, lower-cased and with aliases applied. */
export function voiceLanguage(code: string): string {
  const lang = (code ?? "").trim().toLowerCase().split("_")[0] ?? "";
  return VOICE_ALIASES[lang] ?? lang;
}

/** The voices of a language in catalogue order. */
export function catalogVoices(code: string): NeuralVoice[] {
  const lang = voiceLanguage(code);
  return lang ? CATALOG.filter((v) => v.lang === lang) : [];
}

/** The voices of a FLORES code's language, fastest provider first. */
export function voicesForLang(code: string): NeuralVoice[] {
  // Array sort is stable: voices of one provider keep their catalogue order.
  return catalogVoices(code).sort(
    (a, b) => PROVIDER_SPEED[a.providerId] - PROVIDER_SPEED[b.providerId],
  );
}

/** The fastest voice of a language; pack voices are skipped when `allowLargePack` is false. */
export function fastestVoiceFor(
  code: string,
  options: { allowLargePack?: boolean } = {},
): NeuralVoice | null {
  const voices = voicesForLang(code);
  return (options.allowLargePack === false ? voices.filter((v) => !v.packId) : voices)[0] ?? null;
}

/** The language's default voice: its first MMS voice, else its first voice. */
export function fromFlores(code: string): NeuralVoice | null {
  const voices = catalogVoices(code);
  return voices.find((v) => v.providerId === "mms") ?? voices[0] ?? null;
}

/** Where a voice's manifest lives. */
export const manifestDirOf = (voice: NeuralVoice): string => voice.id;

/** Where a voice's model files live: the shared pack folder for pack voices. */
export const fileDirOf = (voice: NeuralVoice): string => voice.packId ?? voice.id;

/** The other voices whose files share this voice's folder. */
export function packSiblings(voice: NeuralVoice): NeuralVoice[] {
  return voice.packId ? CATALOG.filter((v) => v.packId === voice.packId && v.id !== voice.id) : [];
}
