// The voice service: install states, installs with progress, synthesis and uninstalls. One engine
// is held per voice for the page's life; callers of one voice share its load.

import { makeAbortError, throwIfAborted } from "../abort";
import { newManifest } from "../manifest";
import { voiceCacheAdapter } from "./cache-adapter";
import { catalogVoices, fileDirOf, manifestDirOf, requireVoice, type NeuralVoice } from "./catalog";
import type {
  EngineLoader,
  MmsLoadOptions,
  SpeechAudio,
  VoiceBackend,
  VoiceEngine,
} from "./engine";
import { loadMmsPipeline } from "./mms";
import { pageVoiceRuntime, type VoiceRuntime } from "./runtime";
import { packRecords, readVoiceManifest, voiceState, type VoiceState } from "./state";
import { opfsVoiceStorage, type VoiceStorage } from "./storage";
import { loadSupertonic } from "./supertonic";

export const NO_OPFS_FOR_VOICES = "this browser has no OPFS storage — neural voices need it";

export interface NeuralTtsOptions {
  storage?: VoiceStorage;
  /** How MMS voices load. */
  load?: MmsLoadOptions;
  /** Replaces both engine loaders. */
  loadPipeline?: EngineLoader;
  /** Replaces parts of the page's runtime (tests). */
  runtime?: Partial<VoiceRuntime>;
}

export interface NeuralTts {
  /** The language's voices, smallest download first (catalogue order on ties). */
  voicesFor(code: string): NeuralVoice[];
  state(id: string): Promise<VoiceState>;
  /** Downloads and loads a voice; progress in percent. */
  install(id: string, onProgress?: (percent: number) => void, signal?: AbortSignal): Promise<void>;
  synthesize(text: string, id: string, options?: { signal?: AbortSignal }): Promise<SpeechAudio>;
  /** Forgets the voice's engine and removes what only it uses. */
  uninstall(id: string): Promise<void>;
  /** Forgets every loaded engine. */
  release(): void;
  /** The recorded size of a complete install in MB, rounded; 0 otherwise. */
  installedSizeMB(id: string): Promise<number>;
  /** The backend of the last engine loaded. */
  backend(): VoiceBackend | null;
}

// Work on one file folder runs one at a time: voices of a pack write the same files, and an
// uninstall must not interleave with a load of the same folder. Shared by every service of the
// page, as they all reach the same storage.
const folderQueues = new Map<string, Promise<unknown>>();

function inFolder<T>(folder: string, work: () => Promise<T>): Promise<T> {
  const run = (folderQueues.get(folder) ?? Promise.resolve()).then(work, work);
  const tail = run.catch(() => undefined);
  folderQueues.set(folder, tail);
  void tail.then(() => {
    if (folderQueues.get(folder) === tail) folderQueues.delete(folder);
  });
  return run;
}

export function createNeuralTts(options: NeuralTtsOptions = {}): NeuralTts {
  const storage = options.storage ?? opfsVoiceStorage();
  const load = options.load ?? {};
  const runtime: VoiceRuntime = { ...pageVoiceRuntime(), ...options.runtime };
  const engines = new Map<string, Promise<VoiceEngine>>();
  let lastBackend: VoiceBackend | null = null;

  const loaderOf = (voice: NeuralVoice): EngineLoader =>
    options.loadPipeline ?? (voice.providerId === "supertonic" ? loadSupertonic : loadMmsPipeline);

  async function loadOnce(
    voice: NeuralVoice,
    onProgress: ((percent: number) => void) | undefined,
    signal: AbortSignal | undefined,
  ): Promise<VoiceEngine> {
    throwIfAborted(signal);
    const manifest = (await readVoiceManifest(storage, voice)) ?? newManifest(voice.modelId);
    onProgress?.(0);
    const shared = await packRecords(storage, voice);
    const cache = voiceCacheAdapter({ voice, storage, manifest, signal, shared, onProgress });
    let engine: VoiceEngine;
    try {
      engine = await loaderOf(voice)({ voice, cache, signal, load, runtime });
    } catch (error) {
      await cache.settled();
      if (signal?.aborted) throw makeAbortError();
      // A failed store explains a failed load better than what the engine made of the bytes.
      throw cache.failures[0] ?? error;
    }
    // The library may have gone on without a file it could not store: that is no install.
    await cache.settled();
    if (cache.failures.length > 0) throw signal?.aborted ? makeAbortError() : cache.failures[0];
    lastBackend = engine.backend;
    throwIfAborted(signal);
    if (!manifest.complete) {
      manifest.complete = true;
      await cache.saveManifest();
    }
    onProgress?.(100);
    return engine;
  }

  function engineFor(
    voice: NeuralVoice,
    onProgress?: (percent: number) => void,
    signal?: AbortSignal,
  ): Promise<VoiceEngine> {
    const held = engines.get(voice.id);
    if (held) return held;
    const pending = inFolder(fileDirOf(voice), () => loadOnce(voice, onProgress, signal));
    engines.set(voice.id, pending);
    pending.catch(() => {
      if (engines.get(voice.id) === pending) engines.delete(voice.id);
    });
    return pending;
  }

  return {
    voicesFor: (code) => catalogVoices(code).sort((a, b) => a.sizeMB - b.sizeMB),

    state: async (id) => voiceState(storage, requireVoice(id)),

    async install(id, onProgress, signal) {
      const voice = requireVoice(id);
      if (!storage.available()) throw new Error(NO_OPFS_FOR_VOICES);
      throwIfAborted(signal);
      await engineFor(voice, onProgress, signal);
    },

    async synthesize(text, id, { signal } = {}) {
      const voice = requireVoice(id);
      throwIfAborted(signal);
      if ((await voiceState(storage, voice)) !== "installed") {
        throw new Error(`neural voice ${id} is not installed`);
      }
      const engine = await engineFor(voice);
      throwIfAborted(signal);
      const { audio, sampleRate } = await engine.synthesize(text);
      throwIfAborted(signal);
      return { audio, sampleRate };
    },

    async uninstall(id) {
      const voice = requireVoice(id);
      engines.delete(id);
      await inFolder(fileDirOf(voice), async () => {
        await storage.removeVoice(manifestDirOf(voice));
        // The pack's files go with the last voice that records them.
        if (voice.packId && (await packRecords(storage, voice)).size === 0) {
          await storage.removeVoice(voice.packId);
        }
      });
    },

    release: () => engines.clear(),

    async installedSizeMB(id) {
      const manifest = await readVoiceManifest(storage, requireVoice(id));
      if (!manifest?.complete) return 0;
      const bytes = Object.values(manifest.files).reduce((n, size) => n + size, 0);
      return Math.round(bytes / 1_000_000);
    },

    backend: () => lastBackend,
  };
}
