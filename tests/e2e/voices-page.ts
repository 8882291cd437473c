// What the voices end-to-end test runs inside the application's page: the voice module as the
// views load it, where its hub is, and what a listener would get from the synthesized audio.

import { AUTOMATION_MODEL_HUB_KEY } from "../../web/speech/hub";

export { createNeuralTts } from "../../web/speech/voices";

/**
 * The model hub the voices download from (the page's speech library and the pack alike), as a
 * page driven by automation takes it instead of the configured one.
 */
export function useHub(url: string): void {
  localStorage.setItem(AUTOMATION_MODEL_HUB_KEY, url);
}

/** 16-bit mono PCM WAV bytes of samples in [-1, 1]. */
function wavBytes(samples: Float32Array, rate: number): ArrayBuffer {
  const out = new DataView(new ArrayBuffer(44 + samples.length * 2));
  const text = (at: number, s: string) =>
    [...s].forEach((c, i) => out.setUint8(at + i, c.charCodeAt(0)));
  text(0, "RIFF");
  out.setUint32(4, 36 + samples.length * 2, true);
  text(8, "WAVEfmt ");
  out.setUint32(16, 16, true);
  out.setUint16(20, 1, true);
  out.setUint16(22, 1, true);
  out.setUint32(24, rate, true);
  out.setUint32(28, rate * 2, true);
  out.setUint16(32, 2, true);
  out.setUint16(34, 16, true);
  text(36, "data");
  out.setUint32(40, samples.length * 2, true);
  samples.forEach((s, i) =>
    out.setInt16(44 + i * 2, Math.round(Math.max(-1, Math.min(1, s)) * 32767), true),
  );
  return out.buffer;
}

/** The audio as the web view's own decoder reads it back from a WAV file. */
export async function decodeAsWav(audio: Float32Array, sampleRate: number) {
  const context = new OfflineAudioContext(1, 1, sampleRate);
  const buffer = await context.decodeAudioData(wavBytes(audio, sampleRate));
  const channel = buffer.getChannelData(0);
  return {
    length: buffer.length,
    sampleRate: buffer.sampleRate,
    seconds: buffer.duration,
    peak: channel.reduce((m, s) => Math.max(m, Math.abs(s)), 0),
  };
}

/** The folders under the voices' storage, each with its file names. */
export async function storedVoices(): Promise<Record<string, string[]>> {
  const out: Record<string, string[]> = {};
  let root: FileSystemDirectoryHandle;
  try {
    root = await (await navigator.storage.getDirectory()).getDirectoryHandle("pelundra-tts");
  } catch {
    return out;
  }
  const entries = (dir: FileSystemDirectoryHandle) =>
    (dir as unknown as { entries(): AsyncIterable<[string, FileSystemHandle]> }).entries();
  for await (const [name, handle] of entries(root)) {
    out[name] = [];
    if (handle.kind !== "directory") continue;
    for await (const [file] of entries(handle as FileSystemDirectoryHandle)) out[name].push(file);
    out[name].sort();
  }
  return out;
}
