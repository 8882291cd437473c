// The speech runtime's WebAssembly is compiled once and then shared with each fresh media worker.
// A long run moves to a fresh worker every few minutes of audio, and compiling the runtime (tens
// of megabytes of WebAssembly) again in each took most of that worker's model load, with the
// compiler's working memory on top of what the worker before it had not yet given back. A
// compiled module can be sent to another worker, which then only instantiates it.

/** A compiled runtime and the address it was fetched from (which runtime it is). */
export interface SharedWasm {
  url: string;
  module: WebAssembly.Module;
}

/** The part of a global scope whose instantiation is shared. */
export interface WasmScope {
  WebAssembly?: Pick<typeof WebAssembly, "instantiate" | "instantiateStreaming">;
}

/**
 * Makes streaming instantiation in `scope` use the module `given` has for the source's address,
 * leaving the fetched bytes unread, and hands a module it had to compile to `compiled`.
 */
export function shareWasm(
  scope: WasmScope,
  given: (url: string) => WebAssembly.Module | undefined,
  compiled: (shared: SharedWasm) => void,
): void {
  const wasm = scope.WebAssembly;
  if (typeof wasm?.instantiateStreaming !== "function") return;
  const compileStreaming = wasm.instantiateStreaming.bind(wasm);
  const instantiate = wasm.instantiate.bind(wasm) as (
    source: BufferSource | WebAssembly.Module,
    imports?: WebAssembly.Imports,
  ) => Promise<WebAssembly.WebAssemblyInstantiatedSource | WebAssembly.Instance>;
  // The runtime's loader falls back to fetching the bytes and compiling them when streaming
  // fails (as it does for our scheme's responses here); that compile is of the address last seen.
  let lastUrl: string | undefined;
  wasm.instantiateStreaming = async (source, imports) => {
    const response = await source;
    const module = given(response.url);
    if (module) {
      response.body?.cancel().catch(() => undefined);
      return { module, instance: (await instantiate(module, imports)) as WebAssembly.Instance };
    }
    lastUrl = response.url;
    const result = await compileStreaming(response, imports);
    compiled({ url: response.url, module: result.module });
    lastUrl = undefined;
    return result;
  };
  wasm.instantiate = (async (source: BufferSource | WebAssembly.Module, imports) => {
    const result = await instantiate(source, imports);
    if (!(source instanceof WebAssembly.Module) && lastUrl !== undefined && "module" in result) {
      compiled({ url: lastUrl, module: result.module });
      lastUrl = undefined;
    }
    return result;
  }) as typeof wasm.instantiate;
}
