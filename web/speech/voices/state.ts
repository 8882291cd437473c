// A voice's manifest (what its folders hold) and the install state read from it.

import {
  MANIFEST_FILE,
  modelFileName,
  parseManifest,
  type ModelManifest,
  type SpeechModelState,
} from "../manifest";
import { fileDirOf, manifestDirOf, packSiblings, type NeuralVoice } from "./catalog";
import type { VoiceStorage } from "./storage";

export type VoiceState = SpeechModelState;

/**
 * The stored name of a downloaded file: what follows "<modelId>/" in its address, without a
 * leading "resolve/<revision>/", every run of characters outside [A-Za-z0-9._-] made one "_".
 */
export const voiceFileName = modelFileName;

export async function readVoiceManifest(
  storage: VoiceStorage,
  voice: NeuralVoice,
): Promise<ModelManifest | null> {
  return parseManifest(await storage.readText(manifestDirOf(voice), MANIFEST_FILE), voice.modelId);
}

export function writeVoiceManifest(
  storage: VoiceStorage,
  voice: NeuralVoice,
  manifest: ModelManifest,
): Promise<void> {
  return storage.writeText(manifestDirOf(voice), MANIFEST_FILE, JSON.stringify(manifest));
}

/**
 * "installed" when the manifest is complete and every recorded file has its recorded size in the
 * voice's file folder; "partial" when some recorded file has bytes; else "absent".
 */
export async function voiceState(storage: VoiceStorage, voice: NeuralVoice): Promise<VoiceState> {
  const manifest = await readVoiceManifest(storage, voice);
  const recorded = Object.entries(manifest?.files ?? {});
  if (!manifest || recorded.length === 0) return "absent";
  const dir = fileDirOf(voice);
  const sizes = await Promise.all(recorded.map(([name]) => storage.fileSize(dir, name)));
  if (manifest.complete && recorded.every(([, size], i) => sizes[i] === size)) return "installed";
  return sizes.some((s) => s > 0) ? "partial" : "absent";
}

/** The files that the other voices of a pack record (name → size), from their manifests. */
export async function packRecords(
  storage: VoiceStorage,
  voice: NeuralVoice,
): Promise<Map<string, number>> {
  const records = new Map<string, number>();
  for (const sibling of packSiblings(voice)) {
    const manifest = await readVoiceManifest(storage, sibling);
    for (const [name, size] of Object.entries(manifest?.files ?? {})) records.set(name, size);
  }
  return records;
}
