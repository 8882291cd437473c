// The record of what a model store holds ("manifest.json"), the stored name of a downloaded
// file, and the install state read from both.

import type { SpeechModelStore } from "./store";

export const MANIFEST_FILE = "manifest.json";

export interface ModelManifest {
  version: 1;
  modelId: string;
  /** Stored file name → byte size, added once a file is stored and checked. */
  files: Record<string, number>;
  /** True once the model has loaded successfully from this store. */
  complete: boolean;
}

export type SpeechModelState = "absent" | "partial" | "installed";

export function newManifest(modelId: string): ModelManifest {
  return { version: 1, modelId, files: {}, complete: false };
}

/** Parses a manifest; anything that is not version 1 of this model counts as absent (null). */
export function parseManifest(text: string | null, modelId: string): ModelManifest | null {
  if (text === null) return null;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (typeof value !== "object" || value === null) return null;
  const m = value as Partial<ModelManifest>;
  if (m.version !== 1 || m.modelId !== modelId) return null;
  const files: Record<string, number> = {};
  if (typeof m.files === "object" && m.files !== null) {
    for (const [name, size] of Object.entries(m.files)) {
      if (typeof size === "number" && Number.isFinite(size)) files[name] = size;
    }
  }
  return { version: 1, modelId, files, complete: m.complete === true };
}

export async function readManifest(
  store: SpeechModelStore,
  modelId: string,
): Promise<ModelManifest | null> {
  return parseManifest(await store.readText(MANIFEST_FILE), modelId);
}

export function writeManifest(store: SpeechModelStore, manifest: ModelManifest): Promise<void> {
  return store.writeText(MANIFEST_FILE, JSON.stringify(manifest));
}

/** Whether a request address is one of the model's files. */
export function belongsToModel(url: string, modelId: string): boolean {
  return url.includes(`${modelId}/`);
}

/**
 * The stored name of a requested file: what follows the model id and "/", without a leading
 * "resolve/<revision>/", with every run of characters outside [A-Za-z0-9._-] made one "_".
 */
export function modelFileName(url: string, modelId: string): string {
  const marker = `${modelId}/`;
  const at = url.indexOf(marker);
  let rest = at < 0 ? url : url.slice(at + marker.length);
  rest = rest.replace(/^resolve\/[^/]*\//, "");
  return rest.replace(/[^A-Za-z0-9._-]+/g, "_");
}

/**
 * "installed" when the manifest says complete and every listed file has its listed size;
 * "partial" when some listed file has bytes; else "absent".
 */
export async function storeState(
  store: SpeechModelStore | null,
  modelId: string,
): Promise<SpeechModelState> {
  if (!store) return "absent";
  const manifest = await readManifest(store, modelId);
  if (!manifest) return "absent";
  const listed = Object.entries(manifest.files);
  if (listed.length === 0) return "absent";
  const sizes = await Promise.all(listed.map(([name]) => store.fileSize(name)));
  if (manifest.complete && listed.every(([, size], i) => sizes[i] === size)) return "installed";
  return sizes.some((s) => s > 0) ? "partial" : "absent";
}
