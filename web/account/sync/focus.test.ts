import { describe, expect, it, vi } from "vitest";
import type { SyncEngine } from "./engine";
import { installFocusSync } from "./focus";

function setup(opts: { signedIn?: boolean; enabled?: boolean; fail?: boolean } = {}) {
  const target = new EventTarget();
  let now = 1_000_000;
  const syncAll = vi.fn(async () => {
    if (opts.fail) throw new Error("offline");
    return { glossary: { at: "", records: 1, bytes: 1, version: 1 } };
  });
  const engine = { enabled: opts.enabled ?? true, syncAll } as unknown as SyncEngine;
  const onSynced = vi.fn();
  installFocusSync(onSynced, {
    target,
    now: () => now,
    services: async () => ({ account: { signedIn: opts.signedIn ?? true }, engine }),
  });
  const focusAt = async (t: number) => {
    now = t;
    target.dispatchEvent(new Event("focus"));
    await new Promise((r) => setTimeout(r, 0));
  };
  return { syncAll, onSynced, focusAt };
}

describe("installFocusSync", () => {
  it("syncs at the first focus, then at most every five minutes", async () => {
    const s = setup();
    await s.focusAt(1_000_000);
    await s.focusAt(1_000_001); // the second focus event of showing the window
    await s.focusAt(1_299_999);
    expect(s.syncAll).toHaveBeenCalledTimes(1);
    await s.focusAt(1_300_000);
    expect(s.syncAll).toHaveBeenCalledTimes(2);
    expect(s.onSynced).toHaveBeenCalledWith({
      glossary: { at: "", records: 1, bytes: 1, version: 1 },
    });
  });

  it("waits after a failed attempt too, and drops its error", async () => {
    const s = setup({ fail: true });
    await s.focusAt(1_000_000);
    await s.focusAt(1_100_000);
    expect(s.syncAll).toHaveBeenCalledTimes(1);
    expect(s.onSynced).not.toHaveBeenCalled();
  });

  it.each([
    ["signed out", { signedIn: false }],
    ["sync off", { enabled: false }],
  ])("does nothing when %s", async (_n, opts) => {
    const s = setup(opts);
    await s.focusAt(1_000_000);
    expect(s.syncAll).not.toHaveBeenCalled();
  });
});
