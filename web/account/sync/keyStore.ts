// Where this device keeps the sync key: the non-extractable AES-GCM key object itself, in
// IndexedDB, so page code never sees the key bytes or the passphrase again.
import { IdbConnection, ensureStore } from "../../stores/index";

/** The current key, and during an unfinished passphrase change the one it replaces. */
export interface SyncKeyStore {
  load(): Promise<CryptoKey | null>;
  store(key: CryptoKey): Promise<void>;
  /** The key of the previous salt, kept until every dataset carries the new one. */
  loadPrevious(): Promise<CryptoKey | null>;
  storePrevious(key: CryptoKey | null): Promise<void>;
  clear(): Promise<void>;
}

const STORE = "keys";
const KEY = "dataset-key";
const PREVIOUS = "previous-key";

export class IdbSyncKeyStore implements SyncKeyStore {
  // Opened once on first use; a failed open stays failed for the life of the page.
  readonly #db = new IdbConnection(
    {
      name: "pelundra-sync-v1",
      version: 1,
      upgrade: (db, tx) => void ensureStore(db, tx, STORE, {}),
      missingText: "IdbSyncKeyStore: no IndexedDB in this environment",
    },
    true,
  );

  #get(slot: string): Promise<CryptoKey | null> {
    return this.#db
      .run(STORE, "readonly", (s) => {
        const req = s.get(slot) as IDBRequest<CryptoKey | undefined>;
        return () => req.result ?? null;
      })
      .catch(() => null);
  }

  #put(slot: string, key: CryptoKey | null): Promise<void> {
    return this.#db.run(STORE, "readwrite", (s) => {
      if (key) s.put(key, slot);
      else s.delete(slot);
      return () => undefined;
    });
  }

  load = () => this.#get(KEY);
  store = (key: CryptoKey) => this.#put(KEY, key);
  loadPrevious = () => this.#get(PREVIOUS);
  storePrevious = (key: CryptoKey | null) => this.#put(PREVIOUS, key);

  async clear(): Promise<void> {
    await this.#db
      .run(STORE, "readwrite", (s) => {
        s.delete(KEY);
        s.delete(PREVIOUS);
        return () => undefined;
      })
      .catch(() => undefined);
  }
}
