import { describe, expect, it } from "vitest";
import { speechCacheAdapter, type LibraryCache } from "./cache-adapter";
import { MANIFEST_FILE, newManifest, readManifest, storeState } from "./manifest";
import { SPEECH_MODELS } from "./models";
import { openSpeechStore, storeKind, type SpeechModelStore, type StoragePlatform } from "./store";
import { memoryCaches, memoryDirectory } from "../../tests/support/web/speech-kit";

const ID = SPEECH_MODELS.tiny.id;
const url = (file: string) => `https://huggingface.co/${ID}/resolve/main/${file}`;
const bytes = (n: number) => new Uint8Array(n).fill(7);
const body = (...chunks: Uint8Array[]) =>
  new ReadableStream<Uint8Array>({
    start(c) {
      for (const chunk of chunks) c.enqueue(chunk);
      c.close();
    },
  });

function platforms(): [
  string,
  () => { platform: StoragePlatform; files: () => Record<string, number> },
][] {
  return [
    [
      "opfs",
      () => {
        const dir = memoryDirectory();
        return { platform: { storage: dir, writableFiles: true }, files: dir.files };
      },
    ],
    [
      "cache",
      () => {
        const caches = memoryCaches();
        return {
          platform: { caches, origin: "pelundra://localhost" },
          files: () => ({ caches: caches.names().length }),
        };
      },
    ],
  ];
}

describe("choosing the storage", () => {
  const dir = memoryDirectory();
  const caches = memoryCaches();
  it.each<[string, StoragePlatform, string | null]>([
    ["a writable file system", { storage: dir, writableFiles: true, caches }, "opfs"],
    [
      "a file system without writable streams",
      { storage: dir, writableFiles: false, caches },
      "cache",
    ],
    ["only Cache Storage", { caches }, "cache"],
    ["neither", {}, null],
  ])("with %s: %s", (_, platform, kind) => {
    expect(storeKind(platform)).toBe(kind);
    expect(openSpeechStore("tiny", platform)?.kind ?? null).toBe(kind);
  });
});

describe.each(platforms())("the %s store", (kind, make) => {
  it("writes, reads, sizes and removes files", async () => {
    const { platform } = make();
    const store = openSpeechStore("tiny", platform)!;
    const seen: number[] = [];
    expect(
      await store.writeBody("onnx_a.onnx", body(bytes(3), bytes(5)), (n) => seen.push(n)),
    ).toBe(8);
    expect(seen).toEqual([3, 5]);
    expect(await store.fileSize("onnx_a.onnx")).toBe(8);
    expect((await store.readFile("onnx_a.onnx"))?.size).toBe(8);
    await store.writeText(MANIFEST_FILE, '{"x":1}');
    expect(await store.readText(MANIFEST_FILE)).toBe('{"x":1}');
    await store.remove("onnx_a.onnx");
    await store.remove("never-there");
    expect(await store.fileSize("onnx_a.onnx")).toBe(0);
    expect(await store.readFile("onnx_a.onnx")).toBeNull();
    await store.destroy();
    expect(await store.readText(MANIFEST_FILE)).toBeNull();
  });

  it("keeps the models apart", async () => {
    const { platform } = make();
    await openSpeechStore("small", platform)!.writeBody("f", body(bytes(2)), () => undefined);
    expect(await openSpeechStore("tiny", platform)!.fileSize("f")).toBe(0);
    expect(await openSpeechStore("small", platform)!.fileSize("f")).toBe(2);
  });

  if (kind === "opfs") {
    it("makes its folder on the first file only, and writes no manifest without one", async () => {
      const { platform, files } = make();
      const store = openSpeechStore("tiny", platform)!;
      expect(await store.readText(MANIFEST_FILE)).toBeNull();
      await store.writeText(MANIFEST_FILE, "{}");
      expect(files()).toEqual({});
      await store.writeBody("a", body(bytes(1)), () => undefined);
      expect(files()).toEqual({ "pelundra-stt/a": 1 });
    });

    it("leaves no file behind when a body fails half-way", async () => {
      const { platform } = make();
      const store = openSpeechStore("tiny", platform)!;
      await store.writeBody("a", body(bytes(4)), () => undefined);
      const failing = new ReadableStream<Uint8Array>({
        pull(c) {
          c.enqueue(bytes(2));
          c.error(new Error("connection reset"));
        },
      });
      await expect(store.writeBody("a", failing, () => undefined)).rejects.toThrow(
        "connection reset",
      );
      expect(await store.fileSize("a")).toBe(4); // the old content, not half of the new one
    });

    it("fails plainly when its folder cannot be made", async () => {
      const store = openSpeechStore("tiny", {
        storage: {
          getDirectory: () => Promise.reject(new DOMException("gone", "InvalidStateError")),
        },
        writableFiles: true,
      })!;
      await expect(store.writeBody("a", body(bytes(1)), () => undefined)).rejects.toThrow(
        "OPFS storage vanished mid-install",
      );
    });
  } else {
    it("stores under http(s) addresses even on the app's own scheme", async () => {
      const { platform } = make();
      const store = openSpeechStore("tiny", platform)!;
      // The memory stand-in refuses other addresses, as WebKit does.
      await expect(store.writeText(MANIFEST_FILE, "{}")).resolves.toBeUndefined();
      expect(await store.readText(MANIFEST_FILE)).toBe("{}");
    });
  }
});

/** A store in a map, with a switch that makes the next body fail. */
function mapStore(): SpeechModelStore & { files: Map<string, Uint8Array> } {
  const files = new Map<string, Uint8Array>();
  return {
    kind: "opfs",
    files,
    readText: async (n) => (files.has(n) ? new TextDecoder().decode(files.get(n)) : null),
    writeText: async (n, t) => void files.set(n, new TextEncoder().encode(t)),
    fileSize: async (n) => files.get(n)?.length ?? 0,
    readFile: async (n) =>
      files.has(n) ? new Blob([files.get(n) as Uint8Array<ArrayBuffer>]) : null,
    writeBody: async (n, b, onChunk) => {
      const data = new Uint8Array(await new Response(b).arrayBuffer());
      onChunk(data.length);
      files.set(n, data);
      return data.length;
    },
    remove: async (n) => void files.delete(n),
    destroy: async () => files.clear(),
  };
}

describe("install state", () => {
  const withManifest = (manifest: unknown, sizes: Record<string, number>) => {
    const store = mapStore();
    store.files.set(MANIFEST_FILE, new TextEncoder().encode(JSON.stringify(manifest)));
    for (const [name, n] of Object.entries(sizes)) store.files.set(name, bytes(n));
    return store;
  };
  const files = { "config.json": 10, "onnx_encoder_model.onnx": 20 };
  it.each<[string, unknown, Record<string, number>, string]>([
    [
      "every file and complete",
      { version: 1, modelId: ID, files, complete: true },
      files,
      "installed",
    ],
    [
      "every file but not complete",
      { version: 1, modelId: ID, files, complete: false },
      files,
      "partial",
    ],
    [
      "a file short",
      { version: 1, modelId: ID, files, complete: true },
      { "config.json": 10, "onnx_encoder_model.onnx": 5 },
      "partial",
    ],
    ["listed files all gone", { version: 1, modelId: ID, files, complete: true }, {}, "absent"],
    ["no file listed", { version: 1, modelId: ID, files: {}, complete: true }, {}, "absent"],
    [
      "another model's manifest",
      { version: 1, modelId: "someone/else", files, complete: true },
      files,
      "absent",
    ],
    ["a version 2 manifest", { version: 2, modelId: ID, files, complete: true }, files, "absent"],
    ["a manifest that is not JSON", "{", files, "absent"],
  ])("%s → %s", async (_, manifest, sizes, state) => {
    const store =
      typeof manifest === "string"
        ? (() => {
            const s = withManifest({}, sizes);
            s.files.set(MANIFEST_FILE, new TextEncoder().encode(manifest));
            return s;
          })()
        : withManifest(manifest, sizes);
    expect(await storeState(store, ID)).toBe(state);
  });

  it("is absent without a store", async () => {
    expect(await storeState(null, ID)).toBe("absent");
  });
});

describe("the cache the library sees", () => {
  const response = (data: Uint8Array, headers: Record<string, string> = {}) =>
    new Response(data as Uint8Array<ArrayBuffer>, {
      headers: {
        "content-type": "application/octet-stream",
        "content-length": String(data.length),
        ...headers,
      },
    });

  it("stores a download, lists it in the manifest at once and answers it afterwards", async () => {
    const store = mapStore();
    const totals: number[] = [];
    const adapter = speechCacheAdapter({
      modelId: ID,
      store,
      manifest: newManifest(ID),
      onBytes: (t) => totals.push(t),
    });
    expect(await adapter.match(url("config.json"))).toBeUndefined(); // a miss is undefined, not null
    await adapter.put(url("config.json"), response(bytes(10)));
    expect((await readManifest(store, ID))?.files).toEqual({ "config.json": 10 });
    await adapter.put(url("onnx/encoder_model.onnx"), response(bytes(20)));
    expect((await readManifest(store, ID))?.files).toEqual({
      "config.json": 10,
      "onnx_encoder_model.onnx": 20,
    });
    expect(totals).toEqual([10, 30]);
    const hit = await adapter.match(`/models/${ID}/onnx/encoder_model.onnx`);
    expect(hit?.status).toBe(200);
    expect((await hit!.arrayBuffer()).byteLength).toBe(20);
  });

  it("misses a listed file whose stored size no longer matches", async () => {
    const store = mapStore();
    const manifest = newManifest(ID);
    manifest.files["config.json"] = 10;
    store.files.set("config.json", bytes(9));
    const adapter = speechCacheAdapter({ modelId: ID, store, manifest });
    expect(await adapter.match(url("config.json"))).toBeUndefined();
  });

  it("refuses an HTML page and records nothing", async () => {
    const store = mapStore();
    const adapter = speechCacheAdapter({ modelId: ID, store, manifest: newManifest(ID) });
    await expect(
      adapter.put(
        url("onnx/encoder_model.onnx"),
        response(bytes(5), { "content-type": " Text/HTML; charset=utf-8" }),
      ),
    ).rejects.toThrow(
      "speech model download for onnx_encoder_model.onnx returned an HTML page — the model host is misrouted",
    );
    expect([...store.files.keys()]).toEqual([]);
    expect(adapter.failures).toHaveLength(1);
  });

  it.each([
    ["a length that differs from the bytes", { "content-length": "12" }, "got 10, expected 12"],
    [
      "no length, and fewer bytes stored than written",
      { "content-length": "" },
      "got 9, expected 10",
    ],
  ])("removes a file with %s", async (_, headers, detail) => {
    const store = mapStore();
    const shortStore: SpeechModelStore = {
      ...store,
      // A file system that loses the last byte.
      writeBody: async (n, b, onChunk) => {
        const data = new Uint8Array(await new Response(b).arrayBuffer());
        onChunk(data.length);
        store.files.set(n, headers["content-length"] === "" ? data.slice(1) : data);
        return data.length;
      },
    };
    const adapter = speechCacheAdapter({
      modelId: ID,
      store: shortStore,
      manifest: newManifest(ID),
    });
    const res = response(bytes(10));
    if (headers["content-length"] === "") res.headers.delete("content-length");
    else res.headers.set("content-length", headers["content-length"]!);
    await expect(adapter.put(url("config.json"), res)).rejects.toThrow(
      `speech model file config.json: size mismatch — ${detail}`,
    );
    expect(store.files.has("config.json")).toBe(false);
    expect(await readManifest(store, ID)).toBeNull();
  });

  it("removes a file whose body breaks off", async () => {
    const store = mapStore();
    const adapter = speechCacheAdapter({ modelId: ID, store, manifest: newManifest(ID) });
    const broken = new ReadableStream<Uint8Array>({
      pull(c) {
        c.error(new TypeError("Load failed"));
      },
    });
    await expect(adapter.put(url("config.json"), new Response(broken))).rejects.toThrow(
      "Load failed",
    );
    expect(store.files.size).toBe(0);
    expect(adapter.failures.map((e) => e.message)).toEqual(["Load failed"]);
  });

  it("hands other addresses to the cache that was there before, or ignores them", async () => {
    const calls: string[] = [];
    const fallback: LibraryCache = {
      match: async (r) => {
        calls.push(`match ${String(r)}`);
        return new Response("theirs");
      },
      put: async (r) => void calls.push(`put ${String(r)}`),
    };
    const store = mapStore();
    const other = "https://huggingface.co/Xenova/mms-tts-eng/resolve/main/config.json";
    const chained = speechCacheAdapter({ modelId: ID, store, manifest: newManifest(ID), fallback });
    expect(await (await chained.match(other))?.text()).toBe("theirs");
    await chained.put(other, response(bytes(1)));
    expect(calls).toEqual([`match ${other}`, `put ${other}`]);
    const alone = speechCacheAdapter({ modelId: ID, store, manifest: newManifest(ID) });
    expect(await alone.match(other)).toBeUndefined();
    await alone.put(other, response(bytes(1)));
    expect(store.files.size).toBe(0);
  });
});
