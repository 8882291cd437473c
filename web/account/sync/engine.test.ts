// Two simulated devices syncing through the site stub over real HTTP: each has its own stores,
// key store, local storage and session; they share the account and a clock.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { startSiteStub, type SiteStub } from "../../../tests/support/site/stub";
import { AccountClient } from "../client";
import { SYNC_ERROR_TEXTS, syncErrorText } from "../reword";
import type { SyncAdapter } from "./adapters";
import { blobBinding, decryptText, deriveKey, encryptText } from "./crypto";
import { SyncEngine } from "./engine";
import {
  SyncAccountUncheckedError,
  SyncConflictError,
  SyncForeignAccountError,
  SyncHttpError,
  UnreadableCopyError,
  WrongPassphraseError,
} from "./errors";
import type { ChangedStore, StoreChange } from "../../stores/index";
import type { SyncKeyStore } from "./keyStore";
import { installLocalLog } from "./local-log";
import type { SyncDataset, SyncRecord } from "./merge";

const PASS = "Tr1cky passphrase";
let stub: SiteStub;
let clock = 0;

beforeAll(async () => {
  stub = await startSiteStub([
    { id: "u1", email: "ada@example.org", password: "pw-ada-123" },
    { id: "u2", email: "bob@example.org", password: "pw-bob-123" },
  ]);
});
afterAll(() => stub.close());
beforeEach(() => {
  stub.blobs.clear();
  stub.requests.length = 0;
  Object.assign(stub.faults, { getErrors: 0, putConflicts: 0, dropPuts: 0, halfBodies: 0 });
  stub.faults.beforeConflict = undefined;
  clock = 1_800_000_000_000;
});

type ChangeListener = (store: ChangedStore, change: StoreChange) => void;

/**
 * A store whose record times are the values' `at`. It tells its listeners what left it, as the
 * page's stores do; with a `limit` it reads only that many records, as the history does.
 */
class MemoryAdapter implements SyncAdapter {
  items = new Map<string, { at: number; text: string }>();
  failRead = false;
  limit = Infinity;
  listeners = new Set<ChangeListener>();
  constructor(readonly name: ChangedStore) {}
  async read() {
    if (this.failRead) throw new Error("IndexedDB request failed");
    const out: Record<string, SyncRecord> = {};
    for (const [k, v] of [...this.items].slice(0, this.limit)) out[k] = { u: v.at, v };
    return out;
  }
  async heldKeys() {
    return this.items.keys();
  }
  #tell(removed: string[], dropped: string[]) {
    for (const l of this.listeners) l(this.name, { removed, dropped });
  }
  /** A person removes a record. */
  remove(key: string) {
    this.items.delete(key);
    this.#tell([key], []);
  }
  /** The store lets a record go by itself. */
  prune(key: string) {
    this.items.delete(key);
    this.#tell([], [key]);
  }
  async upsert(key: string, value: unknown) {
    this.items.set(key, value as { at: number; text: string });
  }
  async removeKey(key: string) {
    this.items.delete(key);
  }
  /** Counts its writes: a merge is written in one. */
  applies = 0;
  async apply(put: readonly (readonly [string, unknown])[], remove: readonly string[]) {
    this.applies++;
    for (const [k, v] of put) await this.upsert(k, v);
    for (const k of remove) await this.removeKey(k);
    this.#tell([...remove], []);
  }
  set(key: string, text: string) {
    this.items.set(key, { at: clock, text });
  }
  texts() {
    return Object.fromEntries([...this.items].map(([k, v]) => [k, v.text]));
  }
}

function memoryStorage() {
  const m = new Map<string, string>();
  return {
    getItem: (k: string) => m.get(k) ?? null,
    setItem: (k: string, v: string) => void m.set(k, v),
    removeItem: (k: string) => void m.delete(k),
    keys: () => [...m.keys()],
  };
}

function memoryKeys(): SyncKeyStore & { key: CryptoKey | null } {
  let previous: CryptoKey | null = null;
  return {
    key: null,
    async load() {
      return this.key;
    },
    async store(k) {
      this.key = k;
    },
    loadPrevious: async () => previous,
    storePrevious: async (k) => void (previous = k),
    async clear() {
      this.key = null;
      previous = null;
    },
  };
}

type Device = Awaited<ReturnType<typeof device>>;

async function device(email = "ada@example.org", password = "pw-ada-123") {
  const storage = memoryStorage();
  const keys = memoryKeys();
  let token: string | null = null;
  const account = new AccountClient(
    stub.origin,
    fetch,
    storage,
    "desktop-linux",
    {
      load: async () => token,
      save: async (t) => void (token = t),
      clear: async () => void (token = null),
    },
    null,
  );
  await account.login(email, password);
  const glossary = new MemoryAdapter("glossary");
  const history = new MemoryAdapter("history");
  installLocalLog({
    storage,
    now: () => clock,
    onChange: (l) => {
      for (const a of [glossary, history]) a.listeners.add(l);
      return () => undefined;
    },
  });
  /** Runs before each request; may throw to fail it as a lost connection does. */
  const hooks: { before?: (url: string, init?: RequestInit) => Promise<void> } = {};
  const engine = new SyncEngine({
    adapters: [glossary, history],
    keys,
    storage,
    fetchFn: async (url, init) => {
      await hooks.before?.(url, init);
      return account.fetch(url, init);
    },
    baseUrl: "",
    now: () => clock,
  });
  return { account, engine, glossary, history, keys, storage, hooks };
}

const puts = () => stub.requests.filter((r) => r.method === "PUT");
const syncPaths = () =>
  stub.requests.filter((r) => r.path.startsWith("/api/sync/")).map((r) => `${r.method} ${r.path}`);

/** The site's copy of a dataset, opened with a device's key. */
async function openCopy(d: Device, dataset: string): Promise<SyncDataset> {
  const blob = stub.blobs.get("u1")!.get(dataset)!;
  return JSON.parse(await decryptText(d.keys.key!, blob, blobBinding(dataset))) as SyncDataset;
}

async function twoDevices(): Promise<[Device, Device]> {
  const a = await device();
  a.glossary.set("*|Cloud", "Wolke");
  a.history.set("h1", "good morning → Guten Morgen");
  await a.engine.enableSync(PASS);
  const b = await device();
  b.glossary.set("*|Rain", "Regen");
  await b.engine.enableSync(PASS);
  await a.engine.syncAll();
  return [a, b];
}

// Every unlock derives a key with 310000 PBKDF2 rounds: on a busy machine a test takes seconds.
describe("SyncEngine with two devices", { timeout: 60_000 }, () => {
  it("gives both devices the union, and the site only ciphertext", async () => {
    const [a, b] = await twoDevices();
    for (const d of [a, b]) {
      expect(d.glossary.texts()).toEqual({ "*|Cloud": "Wolke", "*|Rain": "Regen" });
      expect(d.history.texts()).toEqual({ h1: "good morning → Guten Morgen" });
    }
    const log = JSON.stringify(stub.requests);
    expect(log).not.toContain("Wolke");
    expect(log).not.toContain("Guten Morgen");
    expect(puts().every((r) => /^\d+$/.test(r.headers["if-match"] ?? ""))).toBe(true);
    expect(puts()[0]!.headers["if-match"]).toBe("0");
    expect(a.engine.config?.status.glossary).toMatchObject({ records: 2, version: 2 });
  });

  it("never reads or writes the tm copy in a sync, and deletes all three when asked", async () => {
    const [a] = await twoDevices();
    expect(syncPaths().filter((p) => p.endsWith("/tm") && !p.startsWith("GET"))).toEqual([]);
    stub.requests.length = 0;
    await a.engine.syncAll();
    expect(syncPaths().some((p) => p.endsWith("/tm"))).toBe(false);
    await a.engine.disableSync(true);
    expect(syncPaths().filter((p) => p.startsWith("DELETE"))).toEqual([
      "DELETE /api/sync/tm",
      "DELETE /api/sync/glossary",
      "DELETE /api/sync/history",
    ]);
    expect(stub.blobs.get("u1")?.size).toBe(0);
    expect(a.engine.config).toBeNull();
    expect(a.keys.key).toBeNull();
    expect(a.storage.keys().filter((k) => k.startsWith("pelundra.sync."))).toEqual([]);
    expect(a.glossary.texts()).toEqual({ "*|Cloud": "Wolke", "*|Rain": "Regen" });
  });

  it("keeps the later change of one record, and the syncing device's value at a tie", async () => {
    const [a, b] = await twoDevices();
    a.glossary.set("*|Cloud", "Wolke (A)");
    b.glossary.set("*|Cloud", "Wolke (B)");
    await a.engine.syncAll();
    await b.engine.syncAll(); // same time: B keeps its own and pushes it
    expect(b.glossary.texts()["*|Cloud"]).toBe("Wolke (B)");
    await a.engine.syncAll(); // and so does A
    expect(a.glossary.texts()["*|Cloud"]).toBe("Wolke (A)");
    clock += 1;
    a.glossary.set("*|Cloud", "Wolke (A later)");
    await a.engine.syncAll();
    await b.engine.syncAll();
    expect(b.glossary.texts()["*|Cloud"]).toBe("Wolke (A later)");
  });

  it("carries a deletion to the other device unless that one changed it since", async () => {
    const [a, b] = await twoDevices();
    clock += 10;
    a.glossary.items.delete("*|Rain");
    await a.engine.syncAll();
    await b.engine.syncAll();
    expect(b.glossary.texts()).toEqual({ "*|Cloud": "Wolke" });

    clock += 10;
    a.glossary.items.delete("*|Cloud");
    await a.engine.syncAll(); // tombstone stamped now
    b.glossary.set("*|Cloud", "Wolke (kept)"); // edited at the deletion's millisecond
    await b.engine.syncAll();
    await a.engine.syncAll();
    expect(a.glossary.texts()).toEqual({ "*|Cloud": "Wolke (kept)" });
  });

  it("pushes nothing when nothing changed and keeps the version", async () => {
    const [a] = await twoDevices();
    const before = a.engine.config!.status.glossary!.version;
    stub.requests.length = 0;
    clock += 1000;
    const status = await a.engine.syncAll();
    expect(puts()).toEqual([]);
    expect(status.glossary!.version).toBe(before);
  });

  it("re-reads and re-merges after one conflict, with a new nonce", async () => {
    const [a, b] = await twoDevices();
    a.glossary.set("*|Sun", "Sonne");
    b.glossary.set("*|Snow", "Schnee");
    let raced = false;
    a.hooks.before = async (_url, init) => {
      if (init?.method === "PUT" && !raced) {
        raced = true;
        await b.engine.syncAll(); // B pushes between A's read and A's write
      }
    };
    stub.requests.length = 0;
    await a.engine.syncAll();
    const glossaryPuts = puts().filter((r) => r.path.endsWith("/glossary"));
    const [first, second] = glossaryPuts.slice(-2).map((r) => JSON.parse(r.body) as { iv: string });
    expect(first!.iv).not.toBe(second!.iv);
    await b.engine.syncAll();
    for (const d of [a, b])
      expect(Object.keys(d.glossary.texts()).sort()).toEqual([
        "*|Cloud",
        "*|Rain",
        "*|Snow",
        "*|Sun",
      ]);
  });

  it("fails after a second conflict without changing the device, and converges next time", async () => {
    const [a, b] = await twoDevices();
    clock += 5;
    a.glossary.items.delete("*|Rain");
    stub.faults.putConflicts = 2;
    await expect(a.engine.syncAll()).rejects.toThrow(
      'sync conflict on "glossary" persisted after retry — will converge next sync',
    );
    await expect(a.engine.syncAll()).resolves.toBeTruthy();
    await b.engine.syncAll();
    expect(b.glossary.texts()).toEqual({ "*|Cloud": "Wolke" });
  });

  it.each([
    ["a failed read", (_a: Device) => void (stub.faults.getErrors = 1), SyncHttpError],
    ["a changed byte", (_a: Device) => stub.tamper("u1", "glossary"), WrongPassphraseError],
  ])("aborts on %s before anything local changes", async (_n, fault, error) => {
    const [a] = await twoDevices();
    a.glossary.set("*|Sun", "Sonne");
    const before = a.glossary.texts();
    const seen = a.storage.getItem("pelundra.sync.seen.glossary");
    fault(a);
    stub.requests.length = 0;
    await expect(a.engine.syncAll()).rejects.toBeInstanceOf(error);
    expect(puts()).toEqual([]);
    expect(a.glossary.texts()).toEqual(before);
    expect(a.storage.getItem("pelundra.sync.seen.glossary")).toBe(seen);
  });

  it("reads a failed store read as a failure, not as every record deleted", async () => {
    const [a, b] = await twoDevices();
    a.history.failRead = true;
    await expect(a.engine.syncAll()).rejects.toThrow("IndexedDB request failed");
    await b.engine.syncAll();
    expect(b.history.texts()).toEqual({ h1: "good morning → Guten Morgen" });
  });

  it("refuses to write over a copy of a format it cannot read", async () => {
    const [a] = await twoDevices();
    const blob = stub.blobs.get("u1")!.get("glossary")!;
    const sealed = await encryptText(
      a.keys.key!,
      '{"format":2,"entries":[]}',
      undefined,
      blobBinding("glossary"),
    );
    Object.assign(blob, sealed);
    stub.requests.length = 0;
    await expect(a.engine.syncAll()).rejects.toThrow("format");
    expect(puts()).toEqual([]);
  });

  it("refuses a copy the site moved into another dataset's place", async () => {
    const [a] = await twoDevices();
    const copies = stub.blobs.get("u1")!;
    const glossary = copies.get("glossary")!;
    // The site serves the glossary's copy as the history, version and all.
    copies.set("history", { ...glossary, version: copies.get("history")!.version });
    const fresh = await device();
    stub.requests.length = 0;
    // The passphrase opens the glossary's own copy: the history copy is named as the one at fault.
    await expect(fresh.engine.enableSync(PASS)).rejects.toBeInstanceOf(UnreadableCopyError);
    expect(fresh.history.texts()).toEqual({});
    const before = a.history.texts();
    await expect(a.engine.syncAll()).rejects.toBeInstanceOf(UnreadableCopyError);
    expect(a.history.texts()).toEqual(before);
    expect(puts().filter((r) => r.path.endsWith("/history"))).toEqual([]);
  });

  it("reads a copy from before the binding once and writes it back bound", async () => {
    // What an earlier version left on the site: both copies without the binding.
    const salt = "AAECAwQFBgcICQoLDA0ODw==";
    const oldKey = await deriveKey(PASS, salt);
    const unbound = async (records: Record<string, SyncRecord>) => ({
      salt,
      version: 7,
      ...(await encryptText(oldKey, JSON.stringify({ format: 1, records, tombstones: {} }))),
    });
    const earlier = {
      glossary: await unbound({ "*|Cloud": { u: 5, v: { at: 5, text: "Wolke" } } }),
      history: await unbound({ h1: { u: 6, v: { at: 6, text: "hello → hallo" } } }),
    };
    stub.blobs.set("u1", new Map(Object.entries(earlier).map(([d, b]) => [d, { ...b }])));

    const a = await device();
    await a.engine.enableSync(PASS);
    expect(a.glossary.texts()).toEqual({ "*|Cloud": "Wolke" });
    expect(a.history.texts()).toEqual({ h1: "hello → hallo" });
    // Nothing changed, yet both copies were written again, bound to their dataset.
    expect(puts().map((r) => r.path)).toEqual(["/api/sync/glossary", "/api/sync/history"]);
    for (const [d, copy] of stub.blobs.get("u1")!) {
      expect(await decryptText(oldKey, copy, blobBinding(d))).toContain('"format":1');
      await expect(decryptText(oldKey, copy)).rejects.toBeInstanceOf(WrongPassphraseError);
    }
    stub.requests.length = 0;
    await a.engine.syncAll();
    expect(puts()).toEqual([]);

    // Once bound, an unbound copy is no longer taken: the site could have moved it there.
    const history = stub.blobs.get("u1")!.get("history")!;
    stub.blobs.get("u1")!.set("history", { ...earlier.glossary, version: history.version });
    await expect(a.engine.syncAll()).rejects.toBeInstanceOf(UnreadableCopyError);
    expect(a.history.texts()).toEqual({ h1: "hello → hallo" });
    expect(puts()).toEqual([]);
  });

  it("refuses a wrong passphrase on unlock and stays locked without writing", async () => {
    await twoDevices();
    const c = await device();
    c.glossary.set("*|Wind", "Wind");
    stub.requests.length = 0;
    await expect(c.engine.enableSync("not the passphrase")).rejects.toBeInstanceOf(
      WrongPassphraseError,
    );
    expect(c.keys.key).toBeNull();
    expect(c.engine.enabled).toBe(false);
    expect(puts()).toEqual([]);
  });

  it.each([
    { damaged: "history", on: "a new device" },
    { damaged: "history", on: "a device already syncing" },
  ])(
    "names the $damaged copy that does not open, on $on, and keeps sync on",
    async ({ damaged, on }) => {
      const [a] = await twoDevices();
      stub.tamper("u1", damaged);
      const d = on === "a new device" ? await device() : a;
      const run = on === "a new device" ? d.engine.enableSync(PASS) : d.engine.syncAll();
      const error = await run.catch((e: unknown) => e);
      expect(error).toBeInstanceOf(UnreadableCopyError);
      expect((error as Error).message).toBe(
        "Sync is on, but the history copy on the server could not be read with this passphrase: it was written with another one, or it is damaged. Your glossary is synced; your history is not.",
      );
      expect(d.engine.enabled).toBe(true);
      expect(d.keys.key).not.toBeNull();
      expect(d.glossary.texts()).toEqual({ "*|Cloud": "Wolke", "*|Rain": "Regen" });
      expect(d.engine.config?.status.glossary).toMatchObject({ records: 2 });
    },
  );

  it("still calls a passphrase wrong when the copy it is checked against does not open", async () => {
    await twoDevices();
    stub.tamper("u1", "glossary");
    const c = await device();
    await expect(c.engine.enableSync(PASS)).rejects.toBeInstanceOf(WrongPassphraseError);
    expect(c.engine.enabled).toBe(false);
  });

  it("makes no salt and pushes nothing when the first read fails on enable", async () => {
    const a = await device();
    a.glossary.set("*|Cloud", "Wolke");
    stub.faults.getErrors = 1;
    await expect(a.engine.enableSync(PASS)).rejects.toThrow("GET /api/sync/tm → 500");
    expect(a.engine.config).toBeNull();
    expect(puts()).toEqual([]);
  });

  it("stops another account at this device until it turns sync on afresh", async () => {
    const [a] = await twoDevices();
    await a.account.logout();
    await a.account.login("bob@example.org", "pw-bob-123");
    await expect(a.engine.syncAll()).rejects.toBeInstanceOf(SyncForeignAccountError);
    // Nor may it re-key: that would push Ada's device data into Bob's account.
    const salt = a.engine.config!.salt;
    const pushed = puts().length;
    await expect(a.engine.changePassphrase("Bob's new passphrase")).rejects.toBeInstanceOf(
      SyncForeignAccountError,
    );
    expect(a.engine.config!.salt).toBe(salt);
    expect(puts()).toHaveLength(pushed);
    expect(stub.blobs.get("u2")?.size ?? 0).toBe(0);
    await a.engine.enableSync("Bob's own passphrase");
    expect(a.engine.config?.ownerUserId).toBe("u2");
    // The seen lists were reset: Ada's records are not read as deleted anywhere.
    expect(Object.keys(a.glossary.texts()).sort()).toEqual(["*|Cloud", "*|Rain"]);
    expect(stub.blobs.get("u2")?.get("glossary")).toBeTruthy();
  });

  it.each([
    ["answers 500", "server-error"],
    ["answers without a user", "empty"],
    ["sends a page", "html"],
  ] as const)(
    "syncs nothing into another account's space while the account check %s",
    async (_n, me) => {
      const [a] = await twoDevices();
      await a.account.logout();
      await a.account.login("bob@example.org", "pw-bob-123");
      stub.modes.me = me;
      try {
        const pushed = puts().length;
        for (const attempt of [
          () => a.engine.syncAll(),
          () => a.engine.changePassphrase("Bob's new passphrase"),
          () => a.engine.enableSync("Bob's own passphrase"),
        ]) {
          await expect(attempt()).rejects.toBeInstanceOf(SyncAccountUncheckedError);
        }
        expect(puts()).toHaveLength(pushed);
        expect(stub.blobs.get("u2")?.size ?? 0).toBe(0);
        expect(a.engine.config?.ownerUserId).toBe("u1");
      } finally {
        stub.modes.me = "ok";
      }
    },
  );

  it("says a session the site has ended is signed out, not that the account could not be checked", async () => {
    const [a] = await twoDevices();
    a.glossary.set("*|Sun", "Sonne");
    const pushed = puts().length;
    stub.sessions.clear();
    for (const attempt of [() => a.engine.syncAll(), () => a.engine.enableSync(PASS)]) {
      const error = await attempt().then(
        () => null,
        (e: unknown) => e,
      );
      expect(syncErrorText(error)).toBe(SYNC_ERROR_TEXTS.signedOut);
    }
    expect(puts()).toHaveLength(pushed);
  });

  it("names a check that reached no site as the network's failure, and syncs nothing", async () => {
    const [a] = await twoDevices();
    a.glossary.set("*|Sun", "Sonne");
    const pushed = puts().length;
    a.hooks.before = async () => {
      throw "network: Couldn't connect to server";
    };
    await expect(a.engine.syncAll()).rejects.toBe("network: Couldn't connect to server");
    a.hooks.before = undefined;
    expect(puts()).toHaveLength(pushed);
  });

  it("re-keys on a passphrase change; the other device must unlock with the new one", async () => {
    const [a, b] = await twoDevices();
    const oldSalt = a.engine.config!.salt;
    await a.engine.changePassphrase("An0ther passphrase!");
    expect(a.engine.config!.salt).not.toBe(oldSalt);
    for (const blob of stub.blobs.get("u1")!.values())
      expect(blob.salt).toBe(a.engine.config!.salt);
    await expect(b.engine.syncAll()).rejects.toBeInstanceOf(WrongPassphraseError);
    await expect(b.engine.enableSync(PASS)).rejects.toBeInstanceOf(WrongPassphraseError);
    await b.engine.enableSync("An0ther passphrase!");
    expect(b.glossary.texts()).toEqual({ "*|Cloud": "Wolke", "*|Rain": "Regen" });
  });

  it("keeps both keys when a passphrase change stops half-way, and finishes it later", async () => {
    const [a] = await twoDevices();
    let putsSeen = 0;
    a.hooks.before = async (_url, init) => {
      if (init?.method === "PUT" && ++putsSeen === 2) throw new TypeError("connection lost");
    };
    await expect(a.engine.changePassphrase("An0ther passphrase!")).rejects.toThrow(
      "connection lost",
    );
    const salts = [...stub.blobs.get("u1")!.values()].map((b) => b.salt);
    expect(new Set(salts).size).toBe(2); // glossary re-keyed, history not yet
    await a.engine.syncAll();
    const now = a.engine.config!;
    expect(now.previousSalt).toBeUndefined();
    for (const blob of stub.blobs.get("u1")!.values()) expect(blob.salt).toBe(now.salt);
    const c = await device();
    await c.engine.enableSync("An0ther passphrase!");
    expect(c.history.texts()).toEqual({ h1: "good morning → Guten Morgen" });
  });

  it("answers a second syncAll during a run with that run's result", async () => {
    const [a] = await twoDevices();
    a.glossary.set("*|Sun", "Sonne");
    stub.requests.length = 0;
    const [x, y] = await Promise.all([a.engine.syncAll(), a.engine.syncAll()]);
    expect(y).toBe(x);
    expect(puts()).toHaveLength(1);
    expect(x.glossary!.records).toBe(3);
  });

  it("ends with every record on both devices after a run of faults", async () => {
    const [a, b] = await twoDevices();
    const attempt = (d: Device) => d.engine.syncAll().catch(() => undefined);
    for (let i = 0; i < 6; i++) {
      clock += 1000;
      a.glossary.set(`*|a${i}`, `A${i}`);
      b.history.set(`b${i}`, `B${i}`);
      if (i === 0) stub.faults.getErrors = 2;
      if (i === 1) stub.faults.putConflicts = 5;
      if (i === 2) stub.faults.dropPuts = 1;
      if (i === 3) stub.tamper("u1", "history");
      if (i === 4) {
        // Mend the tampered copy the way a user would: sync off with deletion, then on again.
        await a.engine.disableSync(true);
        await a.engine.enableSync(PASS);
        await attempt(b);
        await b.engine.disableSync(false);
        await b.engine.enableSync(PASS);
      }
      await attempt(a);
      await attempt(b);
    }
    await a.engine.syncAll();
    await b.engine.syncAll();
    await a.engine.syncAll();
    expect(a.glossary.texts()).toEqual(b.glossary.texts());
    expect(a.history.texts()).toEqual(b.history.texts());
    expect(Object.keys(a.glossary.texts())).toHaveLength(8);
    expect(Object.keys(a.history.texts())).toHaveLength(7);
  });
});

describe("what left a device since its last sync", { timeout: 60_000 }, () => {
  const T0 = 1_800_000_000_000;
  // The deletion on A while it is offline, the change on B (which syncs at once), and whether
  // A noted its deletion as it was made; A syncs after both, then B again.
  it.each([
    ["glossary", "*|Cloud", 100, 200, true, "Wolke (B)"],
    ["history", "h1", 100, 200, true, "Wolke (B)"],
    ["glossary", "*|Cloud", 200, 100, true, undefined],
    // Found missing with no note, the deletion is stamped with the sync's time.
    ["glossary", "*|Cloud", 100, 200, false, undefined],
  ] as const)(
    "%s %s: deleted on A at +%i, changed on B at +%i (noted: %s) leaves %s",
    async (dataset, key, deletedAt, changedAt, noted, left) => {
      const [a, b] = await twoDevices();
      clock = T0 + deletedAt;
      if (noted) a[dataset].remove(key);
      else a[dataset].items.delete(key);
      clock = T0 + changedAt;
      b[dataset].set(key, "Wolke (B)");
      await b.engine.syncAll();
      clock = T0 + 300;
      await a.engine.syncAll();
      await b.engine.syncAll();
      for (const d of [a, b]) expect(d[dataset].texts()[key]).toBe(left);
      // A's note went out with that sync and is forgotten.
      expect(a.storage.keys().filter((k) => k.startsWith("pelundra.sync.gone."))).toEqual([]);
    },
  );

  it.each([
    ["pruned by the store", (d: Device) => d.history.prune("h1")],
    ["held beyond what the sync reads", (d: Device) => void (d.history.limit = 0)],
  ])("does not delete elsewhere a record %s", async (_n, leave) => {
    const [a, b] = await twoDevices();
    clock += 10;
    leave(a);
    await a.engine.syncAll();
    await b.engine.syncAll();
    expect(b.history.texts()).toEqual({ h1: "good morning → Guten Morgen" });
    const copy = await openCopy(a, "history");
    expect(copy.tombstones).toEqual({});
    expect(Object.keys(copy.records)).toEqual(["h1"]);
  });

  it("carries a deletion made while a sync runs with the next sync, at its time", async () => {
    const [a, b] = await twoDevices();
    a.glossary.set("*|Sun", "Sonne");
    let deleted = false;
    a.hooks.before = async (_url, init) => {
      if (init?.method === "PUT" && !deleted) {
        deleted = true;
        clock += 5;
        a.glossary.remove("*|Sun"); // after the sync read it
      }
    };
    await a.engine.syncAll();
    const deletedAt = clock;
    expect((await openCopy(a, "glossary")).records["*|Sun"]).toBeDefined();
    clock += 100;
    await a.engine.syncAll();
    expect((await openCopy(a, "glossary")).tombstones["*|Sun"]).toBe(deletedAt);
    await b.engine.syncAll();
    expect(b.glossary.texts()["*|Sun"]).toBeUndefined();
  });

  it("writes a pull into the store in one go", async () => {
    const [a, b] = await twoDevices();
    clock += 1;
    for (let i = 0; i < 50; i++) a.history.set(`h-${i}`, `entry ${i}`);
    a.history.remove("h1");
    await a.engine.syncAll();
    b.history.applies = 0;
    await b.engine.syncAll();
    expect(b.history.applies).toBe(1);
    expect(Object.keys(b.history.texts())).toHaveLength(50);
  });
});
