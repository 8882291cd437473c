import { describe, expect, it } from "vitest";
import { createAccountServices, once } from "./services";
import { LEGACY_TOKEN_KEY, loadToken, type TokenBridge } from "./tokens";

function storage(legacy?: string) {
  const items = new Map<string, string>();
  if (legacy !== undefined) items.set(LEGACY_TOKEN_KEY, legacy);
  return {
    items,
    getItem: (k: string) => items.get(k) ?? null,
    setItem: (k: string, v: string) => void items.set(k, v),
    removeItem: (k: string) => void items.delete(k),
    key: (i: number) => [...items.keys()][i] ?? null,
    clear: () => items.clear(),
    get length() {
      return items.size;
    },
  };
}

function bridge(stored: string | null, opts: { failLoad?: boolean; failSave?: boolean } = {}) {
  const calls: string[] = [];
  const b = {
    stored,
    calls,
    async load() {
      calls.push("load");
      if (opts.failLoad) throw "credential store: the token file may be read by other users";
      return b.stored;
    },
    async save(t: string) {
      calls.push("save");
      if (opts.failSave) throw "credential store: cannot write";
      b.stored = t;
    },
    async clear() {
      calls.push("clear");
      b.stored = null;
    },
  };
  return b;
}

describe("loadToken", () => {
  it.each([
    // [case, stored, legacy, bridge faults, token used, stored after, legacy left]
    ["nothing anywhere", null, undefined, {}, null, null, false],
    ["the store's token", "s", undefined, {}, "s", "s", false],
    ["a legacy token moves into the store", null, "old", {}, "old", "old", false],
    ["the store's token wins over a legacy one", "s", "old", {}, "s", "s", false],
    ["a refused move keeps the legacy token", null, "old", { failSave: true }, "old", null, true],
    ["an unreadable store reads as none", null, undefined, { failLoad: true }, null, null, false],
  ] as const)("%s", async (_, stored, legacy, faults, used, after, legacyLeft) => {
    const s = storage(legacy);
    const b = bridge(stored, faults);
    const logged: unknown[][] = [];
    await expect(loadToken(b, s, (...a) => logged.push(a))).resolves.toBe(used);
    expect(b.stored).toBe(after);
    expect(s.items.has(LEGACY_TOKEN_KEY)).toBe(legacyLeft);
    expect(JSON.stringify(logged)).not.toContain("old");
  });
});

describe("accountServices", () => {
  it("is made once, however many ask before the first creation finished", async () => {
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    const b = bridge(null);
    const slow: TokenBridge = {
      load: async () => {
        await gate;
        return b.load();
      },
      save: b.save,
      clear: b.clear,
    };
    const s = storage("legacy-tok");
    const services = once(() =>
      createAccountServices({
        baseUrl: "https://site.test",
        fetchFn: fetch,
        storage: s as unknown as Storage,
        client: "desktop-linux",
        tokens: slow,
      }),
    );
    const first = services();
    const second = services();
    release();
    const [a, c] = await Promise.all([first, second]);
    expect(a).toBe(c);
    expect(b.calls).toEqual(["load", "save"]);
    // Signed in from memory as soon as the services exist.
    expect(a.account.signedIn).toBe(true);
    expect(a.account.token).toBe("legacy-tok");
    expect(s.items.has(LEGACY_TOKEN_KEY)).toBe(false);
  });
});
