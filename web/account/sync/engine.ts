// The sync engine: merges each dataset with the site's encrypted copy and writes the result to
// both sides. Turning sync on or off, changing the passphrase and syncing run one at a time.
import { AccountError } from "../client";
import type { SyncAdapter } from "./adapters";
import {
  blobBinding,
  bytesToBase64,
  deriveKey,
  encryptText,
  estimateBytes,
  openBlob,
  randomBytes,
  SALT_BYTES,
  type EncryptedBlob,
} from "./crypto";
import {
  NOT_ENABLED,
  SyncAccountUncheckedError,
  SyncConflictError,
  SyncForeignAccountError,
  SyncHttpError,
  SyncLockedError,
  UnreadableCopyError,
  WrongPassphraseError,
} from "./errors";
import type { SyncKeyStore } from "./keyStore";
import { forgetLocalLog, goneKeys, saveSeenKeys, seenKeys, settleGone } from "./local-log";
import { datasetsEqual, emptyDataset, mergeDatasets, readDataset, type SyncDataset } from "./merge";

export const SYNC_DATASETS = ["tm", "glossary", "history"] as const;
export type SyncDatasetName = (typeof SYNC_DATASETS)[number];

export const CONFIG_KEY = "pelundra.sync.v1";
export { SEEN_KEY_PREFIX } from "./local-log";

export interface SyncStatus {
  at: string;
  records: number;
  bytes: number;
  version: number;
}

export interface SyncConfig {
  enabled: boolean;
  salt: string;
  status: Record<string, SyncStatus>;
  ownerUserId?: string;
  /** The salt of the previous key while a passphrase change is unfinished. */
  previousSalt?: string;
  /**
   * The datasets whose site copy this device has seen bound to its dataset (it wrote it, or read
   * it so). A copy without the binding is accepted only before that, once, and is then written
   * anew with it; afterwards one is refused, as the site could have moved it there.
   */
  bound?: string[];
}

export interface RemoteBlob extends EncryptedBlob {
  salt: string;
  version: number;
}

type KeyValueStorage = Pick<Storage, "getItem" | "setItem" | "removeItem">;

export interface SyncEngineOptions {
  adapters: readonly SyncAdapter[];
  keys: SyncKeyStore;
  storage: KeyValueStorage;
  /** Sends a request to the site with the account's headers. */
  fetchFn: (url: string, init?: RequestInit) => Promise<Response>;
  baseUrl: string;
  now?: () => number;
}

interface Override {
  key: CryptoKey;
  salt: string;
}

export class SyncEngine {
  readonly adapters: readonly SyncAdapter[];
  readonly #keys: SyncKeyStore;
  readonly #storage: KeyValueStorage;
  readonly #fetch: SyncEngineOptions["fetchFn"];
  readonly #base: string;
  readonly #now: () => number;
  #queue: Promise<unknown> = Promise.resolve();
  // Operations queued or running; while any is, writes to the stores may be the sync's own.
  #pending = 0;
  #running: Promise<Record<string, SyncStatus>> | null = null;

  constructor(o: SyncEngineOptions) {
    this.adapters = o.adapters;
    this.#keys = o.keys;
    this.#storage = o.storage;
    this.#fetch = o.fetchFn;
    this.#base = o.baseUrl;
    this.#now = o.now ?? Date.now;
  }

  /** The datasets that are synced: those with an adapter, in dataset order. */
  get datasets(): string[] {
    return SYNC_DATASETS.filter((d) => this.adapters.some((a) => a.name === d));
  }

  get config(): SyncConfig | null {
    try {
      const raw = this.#storage.getItem(CONFIG_KEY);
      const parsed: unknown = raw ? JSON.parse(raw) : null;
      return parsed && typeof parsed === "object" ? (parsed as SyncConfig) : null;
    } catch {
      return null;
    }
  }

  saveConfig(config: SyncConfig): void {
    this.#storage.setItem(CONFIG_KEY, JSON.stringify(config));
  }

  get enabled(): boolean {
    return this.config?.enabled === true;
  }

  /** True while a sync, an enable, a disable or a passphrase change is queued or running. */
  get busy(): boolean {
    return this.#pending > 0;
  }

  /**
   * Runs `job` once every sync or other operation queued or running has ended; none queued
   * after it starts before it ends.
   */
  runAlone<T>(job: () => Promise<T>): Promise<T> {
    return this.#exclusive(job);
  }

  /** On, but this device holds no key (a failed key read counts as none). */
  async locked(): Promise<boolean> {
    return this.enabled && (await this.#keys.load()) === null;
  }

  async currentUserId(): Promise<string | null> {
    return this.#signedInId().catch(() => null);
  }

  /**
   * The signed-in account's id, or null when the site's answer does not tell it; a request
   * that reaches no site rejects with its error, so a sync without a network says so, and a
   * session the site has ended rejects as the site's 401, so the person is told to sign in.
   */
  async #signedInId(): Promise<string | null> {
    const res = await this.#fetch(this.#base + "/api/auth/me");
    if (res.status === 401) throw new AccountError(401, "GET /api/auth/me → 401");
    if (!res.ok) return null;
    try {
      const body = (await res.json()) as { user?: { id?: unknown } };
      return typeof body?.user?.id === "string" ? body.user.id : null;
    } catch {
      return null;
    }
  }

  /**
   * Sync on this device belongs to the account that turned it on here. When the site cannot
   * tell who is signed in, that cannot be checked, and nothing may be synced: this device's
   * data would go into whichever account the session is.
   */
  async assertOwner(): Promise<void> {
    if (!this.enabled) return;
    const id = await this.#signedInId();
    const config = this.config;
    if (!config) return;
    if (!id) throw new SyncAccountUncheckedError();
    if (!config.ownerUserId) this.saveConfig({ ...config, ownerUserId: id });
    else if (config.ownerUserId !== id) throw new SyncForeignAccountError();
  }

  async getRemote(dataset: string): Promise<RemoteBlob | null> {
    const res = await this.#fetch(this.#base + "/api/sync/" + dataset);
    if (res.status === 404) return null;
    if (!res.ok) throw new SyncHttpError("GET", dataset, res.status);
    return (await res.json()) as RemoteBlob;
  }

  async putRemote(
    dataset: string,
    baseVersion: number,
    salt: string,
    encrypted: EncryptedBlob,
  ): Promise<"conflict" | { version: number }> {
    const res = await this.#fetch(this.#base + "/api/sync/" + dataset, {
      method: "PUT",
      headers: { "content-type": "application/json", "if-match": String(baseVersion) },
      body: JSON.stringify({ salt, iv: encrypted.iv, ciphertext: encrypted.ciphertext }),
    });
    if (res.status === 409) return "conflict";
    if (!res.ok) throw new SyncHttpError("PUT", dataset, res.status);
    return (await res.json()) as { version: number };
  }

  /** The record keys the last sync of `dataset` left on this device. */
  seenKeys(dataset: string): string[] {
    return seenKeys(this.#storage, dataset);
  }

  /**
   * The local records. A seen record that is gone was deleted here since the last sync: its
   * tombstone carries the time it was deleted when that was noted, else now. One the store let
   * go of by itself (pruned), or holds beyond what the adapter reads, was not deleted.
   */
  async buildLocal(dataset: string): Promise<SyncDataset> {
    return (await this.#buildLocal(dataset)).local;
  }

  async #buildLocal(dataset: string): Promise<{ local: SyncDataset; readAt: number }> {
    const adapter = this.#adapter(dataset);
    const readAt = this.#now();
    const records = await adapter.read();
    const local = { ...emptyDataset(), records };
    const missing = this.seenKeys(dataset).filter((key) => !Object.hasOwn(records, key));
    if (missing.length === 0) return { local, readAt };
    const now = this.#now();
    const gone = goneKeys(this.#storage, dataset, now);
    const held = adapter.heldKeys ? new Set(await adapter.heldKeys()) : null;
    for (const key of missing) {
      const note = Object.hasOwn(gone, key) ? gone[key] : undefined;
      if (note?.dropped || held?.has(key)) continue;
      local.tombstones[key] = note?.at ?? now;
    }
    return { local, readAt };
  }

  /**
   * Writes the merge into the local store, in one go: every change, or when the store fails,
   * none. Then the seen list becomes the merged record keys.
   */
  async applyMerged(dataset: string, merged: SyncDataset, local: SyncDataset): Promise<void> {
    const put: [string, unknown][] = [];
    for (const [key, rec] of Object.entries(merged.records)) {
      const had = Object.hasOwn(local.records, key) ? local.records[key] : undefined;
      if (!had || had.u !== rec.u || JSON.stringify(had.v) !== JSON.stringify(rec.v)) {
        put.push([key, rec.v]);
      }
    }
    const remove = Object.keys(merged.tombstones).filter((key) =>
      Object.hasOwn(local.records, key),
    );
    if (put.length > 0 || remove.length > 0) await this.#adapter(dataset).apply(put, remove);
    saveSeenKeys(this.#storage, dataset, Object.keys(merged.records));
  }

  async requireKey(): Promise<CryptoKey> {
    const key = await this.#keys.load();
    if (!key) throw new SyncLockedError();
    return key;
  }

  async syncDataset(dataset: string, override?: Override): Promise<SyncStatus> {
    const config = this.config;
    if (config?.enabled !== true) throw new Error(NOT_ENABLED);
    const key = await this.requireKey();
    const writeKey = override?.key ?? key;
    const writeSalt = override?.salt ?? config.salt;

    let remote = await this.getRemote(dataset);
    const opened = remote ? await this.#open(dataset, remote, key, config) : null;
    const { local, readAt } = await this.#buildLocal(dataset);
    let merged = mergeDatasets(local, opened?.set ?? emptyDataset(), this.#now());
    let version = remote?.version ?? 0;
    let bytes = remote ? estimateBytes(remote.ciphertext) : 0;

    // A copy under another salt is left from an unfinished passphrase change, one without the
    // binding from an earlier version: either is written anew.
    const push =
      !remote ||
      !opened ||
      !datasetsEqual(merged, opened.set) ||
      override !== undefined ||
      remote.salt !== writeSalt ||
      !opened.bound;
    if (push) {
      const seal = () =>
        encryptText(writeKey, JSON.stringify(merged), undefined, blobBinding(dataset));
      let sealed = await seal();
      let answer = await this.putRemote(dataset, version, writeSalt, sealed);
      if (answer === "conflict") {
        remote = await this.getRemote(dataset);
        const again = remote ? (await this.#open(dataset, remote, key, config)).set : null;
        merged = mergeDatasets(merged, again ?? emptyDataset(), this.#now());
        sealed = await seal();
        answer = await this.putRemote(dataset, remote?.version ?? 0, writeSalt, sealed);
        if (answer === "conflict") throw new SyncConflictError(dataset);
      }
      version = answer.version;
      bytes = estimateBytes(sealed.ciphertext);
    }
    await this.applyMerged(dataset, merged, local);
    // What left this device before the read is carried now.
    settleGone(this.#storage, dataset, readAt, this.#now());

    const status: SyncStatus = {
      at: new Date(this.#now()).toISOString(),
      records: Object.keys(merged.records).length,
      bytes,
      version,
    };
    const latest = this.config;
    if (latest) {
      // The site's copy is bound now: pushed so, or read so.
      const bound = [...new Set([...(latest.bound ?? []), dataset])];
      this.saveConfig({ ...latest, status: { ...latest.status, [dataset]: status }, bound });
    }
    return status;
  }

  /** Syncs every synced dataset; a call while one runs gets that run's result. */
  syncAll(): Promise<Record<string, SyncStatus>> {
    if (this.#running) return this.#running;
    const run = this.#exclusive(() => this.#syncAllNow());
    this.#running = run;
    const done = () => {
      if (this.#running === run) this.#running = null;
    };
    run.then(done, done);
    return run;
  }

  /**
   * Syncs once every sync queued or running has ended, so what changed here meanwhile (a
   * change the change timer has not sent yet) is sent too.
   */
  syncPending(): Promise<Record<string, SyncStatus>> {
    return this.#exclusive(() => this.#syncAllNow());
  }

  enableSync(passphrase: string): Promise<Record<string, SyncStatus>> {
    return this.#exclusive(async () => {
      const userId = await this.#signedInId();
      // Whose copies these are decides what is reset and where the data goes.
      if (!userId) throw new SyncAccountUncheckedError();
      const before = this.config;
      const foreign = !!(
        before?.enabled &&
        userId &&
        before.ownerUserId &&
        before.ownerUserId !== userId
      );
      if (foreign) {
        await this.#keys.clear();
        this.#clearSeen();
      }
      let found: { dataset: string; blob: RemoteBlob } | null = null;
      for (const d of SYNC_DATASETS) {
        const blob = await this.getRemote(d);
        if (blob) {
          found = { dataset: d, blob };
          break;
        }
      }
      const salt = found?.blob.salt ?? bytesToBase64(randomBytes(SALT_BYTES));
      const key = await deriveKey(passphrase, salt);
      // Only the passphrase is checked here; the sync below reads each copy by its own rules.
      if (found) await openBlob(key, found.blob, found.dataset, true);
      await this.#keys.store(key);
      await this.#keys.storePrevious(null);
      const keepBound = !foreign && before?.salt === salt && before.bound;
      this.saveConfig({
        enabled: true,
        salt,
        status: before?.status ?? {},
        ...(userId ? { ownerUserId: userId } : {}),
        ...(keepBound ? { bound: before.bound } : {}),
      });
      // The passphrase opened a copy: another copy that does not open is that copy's fault.
      return this.#syncAllNow(found !== null);
    });
  }

  disableSync(deleteServerCopies: boolean): Promise<void> {
    return this.#exclusive(async () => {
      if (deleteServerCopies) {
        for (const d of SYNC_DATASETS) {
          await this.#fetch(this.#base + "/api/sync/" + d, { method: "DELETE" }).catch(
            () => undefined,
          );
        }
      }
      await this.#keys.clear();
      this.#storage.removeItem(CONFIG_KEY);
      this.#clearSeen();
    });
  }

  /**
   * Re-keys every synced dataset under a new salt. Every remote copy is read and decrypted first,
   * so a wrong key or a failed read changes nothing. When a push fails half-way, the new key is
   * kept with the previous one, and later syncs read each copy with the key of its salt and
   * rewrite the stragglers under the new one.
   */
  changePassphrase(passphrase: string): Promise<void> {
    return this.#exclusive(async () => {
      const config = this.config;
      if (config?.enabled !== true) throw new Error(NOT_ENABLED);
      const oldKey = await this.requireKey();
      // A different account signed in here must not re-key: that would push the owner's data
      // from this device into the other account's copies.
      await this.assertOwner();
      for (const d of this.datasets) {
        const remote = await this.getRemote(d);
        if (remote) await this.#open(d, remote, oldKey, config);
      }
      const salt = bytesToBase64(randomBytes(SALT_BYTES));
      const key = await deriveKey(passphrase, salt);
      let rekeyed = 0;
      try {
        for (const d of this.datasets) {
          await this.syncDataset(d, { key, salt });
          rekeyed++;
        }
      } catch (e) {
        if (rekeyed > 0) await this.#adopt(key, salt, oldKey, config.salt);
        throw e;
      }
      await this.#adopt(key, salt, null);
    });
  }

  async #adopt(key: CryptoKey, salt: string, old: CryptoKey | null, oldSalt?: string) {
    await this.#keys.storePrevious(old);
    await this.#keys.store(key);
    const { previousSalt: _drop, ...rest } = this.config ?? { enabled: true, status: {}, salt };
    this.saveConfig({ ...rest, salt, ...(old && oldSalt ? { previousSalt: oldSalt } : {}) });
  }

  /**
   * `keyOpened`: the key has opened a server copy already (on unlock); a dataset synced earlier
   * in the run shows the same. A copy that does not open then is not a wrong passphrase.
   */
  async #syncAllNow(keyOpened = false): Promise<Record<string, SyncStatus>> {
    await this.assertOwner();
    const out: Record<string, SyncStatus> = {};
    for (const [i, d] of this.datasets.entries()) {
      try {
        out[d] = await this.syncDataset(d);
      } catch (e) {
        if (e instanceof WrongPassphraseError && (keyOpened || i > 0)) {
          throw new UnreadableCopyError(d, this.datasets.slice(0, i), this.datasets.slice(i));
        }
        throw e;
      }
    }
    const config = this.config;
    if (config?.previousSalt) {
      // Every copy now carries the current salt.
      await this.#keys.storePrevious(null);
      const { previousSalt: _drop, ...rest } = config;
      this.saveConfig(rest);
    }
    return out;
  }

  /** Decrypts the copy of `dataset` with the key of its salt and reads it strictly. */
  async #open(
    dataset: string,
    remote: RemoteBlob,
    key: CryptoKey,
    config: SyncConfig,
  ): Promise<{ set: SyncDataset; bound: boolean }> {
    let use = key;
    if (config.previousSalt && remote.salt === config.previousSalt) {
      use = (await this.#keys.loadPrevious()) ?? key;
    }
    const acceptUnbound = !(config.bound ?? []).includes(dataset);
    const { text, bound } = await openBlob(use, remote, dataset, acceptUnbound);
    return { set: readDataset(text), bound };
  }

  #adapter(dataset: string): SyncAdapter {
    const a = this.adapters.find((x) => x.name === dataset);
    if (!a) throw new Error(`no sync adapter for "${dataset}"`);
    return a;
  }

  #clearSeen(): void {
    forgetLocalLog(this.#storage, SYNC_DATASETS);
  }

  #exclusive<T>(job: () => Promise<T>): Promise<T> {
    this.#pending++;
    const run = this.#queue.then(job, job);
    const settled = () => {
      this.#pending--;
    };
    run.then(settled, settled);
    this.#queue = run.catch(() => undefined);
    return run;
  }
}
