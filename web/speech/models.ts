// The speech models this application offers and the choice between them.

export type SpeechModelKey = "tiny" | "small";
export type SpeechDtype = "fp32" | "q8";

export interface SpeechModel {
  /** The model hub repository of the model's ONNX export. */
  id: string;
  label: string;
  uiLabel: string;
  /** Download size shown to people, in megabytes (10^6 bytes); also the progress denominator. */
  approxMB: number;
  /** Weight types tried in order until one builds. */
  dtypeLadder: readonly SpeechDtype[];
  /** Worth running on the GPU when one is offered. */
  preferWebgpu: boolean;
}

export const DEFAULT_SPEECH_MODEL: SpeechModelKey = "tiny";

export const SPEECH_MODELS: Readonly<Record<SpeechModelKey, SpeechModel>> = {
  tiny: {
    id: "onnx-community/whisper-tiny",
    label: "whisper-tiny",
    uiLabel: "Quick (smaller download, faster)",
    approxMB: 154,
    dtypeLadder: ["fp32", "q8"],
    preferWebgpu: false,
  },
  small: {
    id: "onnx-community/whisper-small",
    label: "whisper-small",
    uiLabel: "Accurate (larger download, slower)",
    approxMB: 971,
    dtypeLadder: ["fp32", "q8"],
    preferWebgpu: true,
  },
};

/** "small" when the device reports at least 8 GB of memory, else "tiny". */
export function chooseSpeechModel(nav: object | undefined = globalThis.navigator): SpeechModelKey {
  const memory = (nav as { deviceMemory?: unknown } | undefined)?.deviceMemory;
  return typeof memory === "number" && memory >= 8 ? "small" : "tiny";
}

/** The model table entry of a key; an unknown key is a programming error. */
export function speechModel(key: string): SpeechModel {
  const model = (SPEECH_MODELS as Record<string, SpeechModel | undefined>)[key];
  if (!model) throw new Error(`unknown speech model: ${key}`);
  return model;
}

/** The storage name of a model: "pelundra-stt" for the default model, "pelundra-stt-<key>" else. */
export function speechStoreName(key: string): string {
  return key === DEFAULT_SPEECH_MODEL ? "pelundra-stt" : `pelundra-stt-${key}`;
}
