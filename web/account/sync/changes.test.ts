import { describe, expect, it, vi } from "vitest";
import { CHANGE_SYNC_DELAY_MS, installChangeSync } from "./changes";
import type { SyncEngine } from "./engine";

function setup(opts: { signedIn?: boolean; enabled?: boolean; locked?: boolean } = {}) {
  let listener: (() => void) | null = null;
  const timers = new Map<number, () => void>();
  let nextTimer = 0;
  const engine = {
    enabled: opts.enabled ?? true,
    busy: false,
    locked: async () => opts.locked ?? false,
    syncAll: vi.fn(async () => ({})),
  };
  const onSynced = vi.fn();
  const stop = installChangeSync(onSynced, {
    onChange: (l) => {
      listener = l;
      return () => (listener = null);
    },
    setTimeout: (run, ms) => {
      expect(ms).toBe(CHANGE_SYNC_DELAY_MS);
      timers.set(++nextTimer, run);
      return nextTimer;
    },
    clearTimeout: (handle) => timers.delete(handle as number),
    services: async () => ({
      account: { signedIn: opts.signedIn ?? true },
      engine: engine as unknown as SyncEngine,
    }),
  });
  const settle = () => new Promise((r) => setTimeout(r, 0));
  return {
    engine,
    onSynced,
    stop,
    change: () => listener?.(),
    listening: () => listener !== null,
    pendingTimers: () => timers.size,
    async elapse() {
      for (const [id, run] of [...timers]) {
        timers.delete(id);
        run();
      }
      await settle();
    },
    settle,
  };
}

describe("installChangeSync", () => {
  it("syncs once after a burst of changes has gone quiet", async () => {
    const s = setup();
    await s.settle();
    s.change();
    s.change();
    s.change();
    expect(s.pendingTimers()).toBe(1);
    expect(s.engine.syncAll).not.toHaveBeenCalled();
    await s.elapse();
    expect(s.engine.syncAll).toHaveBeenCalledOnce();
    expect(s.onSynced).toHaveBeenCalledWith({});
  });

  it("takes writes made while the sync runs as the sync's own", async () => {
    const s = setup();
    await s.settle();
    s.engine.busy = true;
    s.change();
    expect(s.pendingTimers()).toBe(0);
  });

  it.each([
    ["signed out", { signedIn: false }],
    ["sync off", { enabled: false }],
    ["locked", { locked: true }],
  ])("does nothing when %s", async (_n, opts) => {
    const s = setup(opts);
    await s.settle();
    s.change();
    await s.elapse();
    expect(s.engine.syncAll).not.toHaveBeenCalled();
  });

  it("stops listening and drops a waiting sync", async () => {
    const s = setup();
    await s.settle();
    s.change();
    expect(s.pendingTimers()).toBe(1);
    s.stop();
    expect(s.listening()).toBe(false);
    expect(s.pendingTimers()).toBe(0);
  });
});
