// The page side of the desktop layer: commands to native code and native events.

export interface DesktopEvent<T> {
  event: string;
  payload: T;
}

export type UnlistenFn = () => void;

interface Bridge {
  invoke(cmd: string, args?: unknown): Promise<unknown>;
  listen(event: string, handler: (e: DesktopEvent<unknown>) => void): number;
  unlisten(event: string, id: number): void;
}

declare global {
  interface Window {
    __pelundra?: Bridge;
  }
}

function bridge(): Bridge {
  const b = globalThis.window?.__pelundra;
  if (!b) throw "the desktop bridge is not available";
  return b;
}

// Calls a native command. Rejects with the command's error string (not an Error object).
export function invoke<T>(cmd: string, args?: Record<string, unknown>): Promise<T> {
  try {
    return bridge().invoke(cmd, args ?? {}) as Promise<T>;
  } catch (e) {
    return Promise.reject(e);
  }
}

// Listens to a native event until the returned function is called.
export async function listen<T>(
  event: string,
  handler: (e: DesktopEvent<T>) => void,
): Promise<UnlistenFn> {
  const b = bridge();
  await b.invoke("event.listen", { event });
  const id = b.listen(event, handler as (e: DesktopEvent<unknown>) => void);
  return () => {
    b.unlisten(event, id);
    void b.invoke("event.unlisten", { event }).catch(() => undefined);
  };
}

// The application's version, e.g. "0.1.0".
export function getVersion(): Promise<string> {
  return invoke<string>("app.version");
}
