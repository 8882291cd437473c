import { describe, expect, it } from "vitest";
import { shareWasm, type SharedWasm, type WasmScope } from "./wasm-share";

// The smallest module there is: the magic number and the version.
const EMPTY = new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0]);
const RUNTIME = "pelundra://localhost/ort/runtime.wasm";

/** A fetched response from `url` whose body reports whether it was read or cancelled. */
function fetched(url: string) {
  const body = { read: false, cancelled: false };
  // Nothing is pulled before a read asks for it.
  const stream = new ReadableStream<Uint8Array>(
    {
      pull(controller) {
        body.read = true;
        controller.enqueue(EMPTY);
        controller.close();
      },
      cancel() {
        body.cancelled = true;
      },
    },
    { highWaterMark: 0 },
  );
  const response = new Response(stream);
  Object.defineProperty(response, "url", { value: url });
  return { response, body };
}

/** A scope whose own streaming instantiation compiles the bytes it reads, and counts that. */
function scope() {
  const compiles: string[] = [];
  const wasm: WasmScope["WebAssembly"] = {
    instantiate: WebAssembly.instantiate,
    instantiateStreaming: async (source) => {
      const response = await source;
      compiles.push(response.url);
      return WebAssembly.instantiate(await response.arrayBuffer());
    },
  };
  return { scope: { WebAssembly: wasm }, compiles };
}

describe("sharing the compiled runtime between workers", () => {
  const module = new WebAssembly.Module(EMPTY);
  it.each([
    ["compiles and passes on the runtime when none was given", undefined, true],
    ["compiles a runtime other than the one given", "pelundra://localhost/ort/other.wasm", true],
    ["instantiates the given runtime without reading the fetched one", RUNTIME, false],
  ])("%s", async (_, givenFor, compiles) => {
    const { scope: s, compiles: compiled } = scope();
    const handed: SharedWasm[] = [];
    shareWasm(
      s,
      (url) => (url === givenFor ? module : undefined),
      (shared) => handed.push(shared),
    );
    const { response, body } = fetched(RUNTIME);
    const result = await s.WebAssembly!.instantiateStreaming(Promise.resolve(response), {});
    expect(result.instance).toBeInstanceOf(WebAssembly.Instance);
    expect(compiled).toEqual(compiles ? [RUNTIME] : []);
    expect(handed).toEqual(compiles ? [{ url: RUNTIME, module: result.module }] : []);
    expect(result.module === module).toBe(!compiles);
    expect(body).toEqual(
      compiles ? { read: true, cancelled: false } : { read: false, cancelled: true },
    );
  });

  it("passes on the runtime compiled from its bytes after streaming was refused", async () => {
    const refusing: WasmScope = {
      WebAssembly: {
        instantiate: WebAssembly.instantiate,
        instantiateStreaming: () => Promise.reject(new TypeError("unsupported MIME type")),
      },
    };
    const handed: SharedWasm[] = [];
    shareWasm(
      refusing,
      () => undefined,
      (shared) => handed.push(shared),
    );
    const { response } = fetched(RUNTIME);
    const wasm = refusing.WebAssembly!;
    await expect(wasm.instantiateStreaming(Promise.resolve(response), {})).rejects.toThrow();
    const { module } = await wasm.instantiate(EMPTY, {});
    // Instantiating a module that is already compiled hands nothing on.
    await wasm.instantiate(module, {});
    expect(handed).toEqual([{ url: RUNTIME, module }]);
  });

  it("leaves a scope without streaming instantiation as it is", () => {
    const bare: WasmScope = {};
    shareWasm(
      bare,
      () => undefined,
      () => undefined,
    );
    expect(bare).toEqual({});
  });
});
