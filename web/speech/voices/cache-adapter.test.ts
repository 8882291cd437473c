import { describe, expect, it, vi } from "vitest";
import { newManifest } from "../manifest";
import { voiceCacheAdapter, type LibraryCache } from "./cache-adapter";
import { requireVoice, type NeuralVoice } from "./catalog";
import { voiceState } from "./state";
import { answer, hubUrl, memoryVoiceStorage } from "../../../tests/support/web/voices-kit";

const ENG = requireVoice("mms-eng");

function adapterFor(
  voice: NeuralVoice = ENG,
  extra: Partial<Parameters<typeof voiceCacheAdapter>[0]> = {},
) {
  const { storage, files } = memoryVoiceStorage();
  const manifest = newManifest(voice.modelId);
  const adapter = voiceCacheAdapter({ voice, storage, manifest, ...extra });
  return { adapter, manifest, storage, files, url: (f: string) => hubUrl(voice.modelId, f) };
}

describe("the voice cache object", () => {
  it("stores a download under its flattened name, records it, and serves it back", async () => {
    const { adapter, manifest, url, files } = adapterFor();
    expect(await adapter.match(url("onnx/model.onnx"))).toBeUndefined();
    await adapter.put(url("onnx/model.onnx"), answer({ size: 2500 }));
    expect(manifest.files).toEqual({ "onnx_model.onnx": 2500 });
    expect(files()).toEqual({
      "pelundra-tts/mms-eng/onnx_model.onnx": 2500,
      "pelundra-tts/mms-eng/manifest.json": expect.any(Number),
    });
    // The library looks a file up by its local path before its remote address.
    const hit = await adapter.match(`/models/${ENG.modelId}/onnx/model.onnx`);
    expect(hit?.status).toBe(200);
    expect((await hit!.arrayBuffer()).byteLength).toBe(2500);
  });

  it("refuses an HTML page with the misrouting message and records nothing", async () => {
    const { adapter, manifest, files, url } = adapterFor();
    await expect(
      adapter.put(
        url("onnx/tts.json"),
        answer({ size: 40, contentType: "text/html; charset=utf-8" }),
      ),
    ).rejects.toThrow(
      "voice download for onnx_tts.json returned an HTML page — the model host is misrouted",
    );
    expect(manifest.files).toEqual({});
    expect(files()).toEqual({});
    expect(adapter.failures).toHaveLength(1);
  });

  it.each<[string, { size: number; announce?: number }, string]>([
    ["longer than announced", { size: 1200, announce: 1000 }, "got 1200, expected 1000"],
    ["cut short of its length", { size: 800, announce: 1000 }, "got 800, expected 1000"],
  ])("deletes a download %s", async (_, spec, sizes) => {
    const { adapter, manifest, storage, url } = adapterFor();
    await expect(adapter.put(url("config.json"), answer(spec))).rejects.toThrow(
      `voice file config.json: size mismatch — ${sizes}`,
    );
    expect(await storage.fileSize("mms-eng", "config.json")).toBe(0);
    expect(manifest.files).toEqual({});
  });

  it("serves a stored file only at its recorded size", async () => {
    const { adapter, manifest, storage, url } = adapterFor();
    await adapter.put(url("config.json"), answer({ size: 300 }));
    await storage.writeText("mms-eng", "config.json", "short");
    expect(await adapter.match(url("config.json"))).toBeUndefined();
    expect(manifest.files["config.json"]).toBe(300);
    expect(await voiceState(storage, ENG)).toBe("partial");
  });

  it("reports progress over all files of the load, capped at 95", async () => {
    const small = { ...ENG, sizeMB: 0.004 }; // 4000 bytes
    const progress: number[] = [];
    const { adapter, url } = adapterFor(small, { onProgress: (p) => progress.push(p) });
    await adapter.put(url("a.bin"), answer({ size: 2000 }));
    await adapter.put(url("b.bin"), answer({ size: 3000 }));
    expect(progress).toEqual([25, 50, 75, 95, 95]);
  });

  it("reports no progress when the install was already complete", async () => {
    const onProgress = vi.fn();
    const { storage } = memoryVoiceStorage();
    const manifest = { ...newManifest(ENG.modelId), complete: true };
    const adapter = voiceCacheAdapter({ voice: ENG, storage, manifest, onProgress });
    await adapter.put(hubUrl(ENG.modelId, "config.json"), answer({ size: 3000 }));
    expect(onProgress).not.toHaveBeenCalled();
  });

  it("hands other models' addresses to the cache it falls back to", async () => {
    const { adapter, files } = adapterFor();
    const seen: string[] = [];
    const fallback: LibraryCache = {
      match: async (r) => (seen.push(`match ${String(r)}`), new Response("elsewhere")),
      put: async (r) => void seen.push(`put ${String(r)}`),
    };
    const other = "https://hub.test/onnx-community/whisper-tiny/resolve/main/config.json";
    expect(await adapter.match(other)).toBeUndefined();
    adapter.fallback = fallback;
    expect(await (await adapter.match(other))!.text()).toBe("elsewhere");
    await adapter.put(other, answer({ size: 10 }));
    expect(seen).toEqual([`match ${other}`, `put ${other}`]);
    expect(files()).toEqual({});
  });
});

describe("install state", () => {
  it("reads a pack voice from its own manifest and the pack's files", async () => {
    const ita = requireVoice("supertonic-ita");
    const { adapter, manifest, storage, files } = adapterFor(ita);
    await adapter.put(hubUrl(ita.modelId, "onnx/vocoder.onnx"), answer({ size: 1500 }));
    expect(await voiceState(storage, ita)).toBe("partial");
    manifest.complete = true;
    await adapter.saveManifest();
    expect(Object.keys(files()).sort()).toEqual([
      "pelundra-tts/supertonic-3-q8ve/onnx_vocoder.onnx",
      "pelundra-tts/supertonic-ita/manifest.json",
    ]);
    expect(await voiceState(storage, ita)).toBe("installed");
    expect(await voiceState(storage, requireVoice("supertonic-eng"))).toBe("absent");
  });

  it.each<[string, string | null]>([
    ["no manifest", null],
    ["an unreadable one", "{not json"],
    [
      "another version",
      JSON.stringify({ version: 2, modelId: ENG.modelId, files: { a: 1 }, complete: true }),
    ],
    [
      "another model's",
      JSON.stringify({ version: 1, modelId: "x/y", files: { a: 1 }, complete: true }),
    ],
    [
      "one with no files",
      JSON.stringify({ version: 1, modelId: ENG.modelId, files: {}, complete: true }),
    ],
    [
      "one whose files are gone",
      JSON.stringify({ version: 1, modelId: ENG.modelId, files: { a: 1 }, complete: true }),
    ],
  ])("is absent with %s", async (_, text) => {
    const { storage } = memoryVoiceStorage();
    if (text !== null) await storage.writeText("mms-eng", "manifest.json", text);
    expect(await voiceState(storage, ENG)).toBe("absent");
  });
});
