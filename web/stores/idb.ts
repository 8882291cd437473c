// Small promise layer over IndexedDB shared by the page stores (memory, glossary, and the
// later history, topic pack and sync key stores).
//
// Two rules every store relies on:
// - an operation settles when its transaction does: a write that the database refuses at
//   commit time (quota, a failed request) rejects instead of being reported as done;
// - every request of an operation is issued inside one transaction, from request callbacks,
//   never after awaiting something else, so a read-modify-write cannot interleave with
//   another writer and the transaction cannot auto-commit half-way.

/** Fallback rejection texts when the browser gives no error object. */
export const IDB_OPEN_FAILED = "IndexedDB open failed";
export const IDB_REQUEST_FAILED = "IndexedDB request failed";

/** How to open (and, when new or older, upgrade) one database. */
export interface IdbDatabaseSpec {
  name: string;
  version: number;
  /** Creates missing stores and indexes; runs inside the version-change transaction. */
  upgrade: (db: IDBDatabase, tx: IDBTransaction) => void;
  /** Rejection text when the environment has no IndexedDB at all. */
  missingText?: string;
}

function asError(value: unknown, fallback: string): unknown {
  return value ?? new Error(fallback);
}

/**
 * Opens a database. Rejects with the open request's error, or `IDB_OPEN_FAILED` when it has
 * none; without IndexedDB it rejects with its `missingText` (or `IDB_OPEN_FAILED`).
 */
export function openDatabase(spec: IdbDatabaseSpec): Promise<IDBDatabase> {
  return new Promise((resolve, reject) => {
    const factory: IDBFactory | undefined = globalThis.indexedDB;
    if (!factory) {
      reject(new Error(spec.missingText ?? IDB_OPEN_FAILED));
      return;
    }
    let req: IDBOpenDBRequest;
    try {
      req = factory.open(spec.name, spec.version);
    } catch (e) {
      reject(asError(e, IDB_OPEN_FAILED));
      return;
    }
    req.onupgradeneeded = () => {
      const tx = req.transaction;
      if (tx) spec.upgrade(req.result, tx);
    };
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(asError(req.error, IDB_OPEN_FAILED));
  });
}

/**
 * One cached connection to a database. Concurrent first uses share one open attempt. A
 * connection the browser closes (or that another page wants to upgrade) is dropped so the next
 * use opens a fresh one. A failed open is forgotten unless `keepFailedOpen` is set, in which case
 * every later use rejects with the same error.
 */
export class IdbConnection {
  private pending: Promise<IDBDatabase> | null = null;

  constructor(
    private readonly spec: IdbDatabaseSpec,
    private readonly keepFailedOpen = false,
  ) {}

  /** The open connection; rejects as `openDatabase` does. */
  get(): Promise<IDBDatabase> {
    if (this.pending) return this.pending;
    const attempt = openDatabase(this.spec).then((db) => {
      const drop = () => this.forget(attempt);
      db.onclose = drop;
      db.onversionchange = () => {
        db.close();
        drop();
      };
      return db;
    });
    this.pending = attempt;
    if (!this.keepFailedOpen) attempt.catch(() => this.forget(attempt));
    return attempt;
  }

  private forget(attempt: Promise<IDBDatabase>): void {
    if (this.pending === attempt) this.pending = null;
  }

  /**
   * Runs one operation in its own transaction over `storeName` (see `runTransaction`). A
   * connection that can no longer start transactions is dropped so the next call reopens.
   */
  async run<T>(
    storeName: string,
    mode: IDBTransactionMode,
    body: TransactionBody<T>,
    failText: string = IDB_REQUEST_FAILED,
  ): Promise<T> {
    const attempt = this.get();
    const db = await attempt;
    try {
      return await runTransaction(db, storeName, mode, body, failText);
    } catch (e) {
      if (e instanceof DOMException && e.name === "InvalidStateError") this.forget(attempt);
      throw e;
    }
  }
}

/**
 * Issues the operation's requests on `store` and returns a function that reads the operation's
 * result once the transaction has completed. Follow-up requests go in request callbacks.
 */
export type TransactionBody<T> = (store: IDBObjectStore, tx: IDBTransaction) => () => T;

/**
 * Runs `body` in a new transaction on one store. Resolves with the body's result after the
 * transaction completes; rejects with the failing request's error (a request error aborts its
 * transaction and becomes the transaction's error), any error thrown while issuing requests,
 * or `failText` when the browser gives none.
 */
export function runTransaction<T>(
  db: IDBDatabase,
  storeName: string,
  mode: IDBTransactionMode,
  body: TransactionBody<T>,
  failText: string = IDB_REQUEST_FAILED,
): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    let tx: IDBTransaction;
    try {
      tx = db.transaction(storeName, mode);
    } catch (e) {
      reject(asError(e, failText));
      return;
    }
    let thrown: unknown = null;
    let result: (() => T) | null = null;
    tx.oncomplete = () => {
      try {
        resolve(result ? result() : (undefined as T));
      } catch (e) {
        reject(asError(e, failText));
      }
    };
    const fail = () => reject(asError(thrown ?? tx.error, failText));
    tx.onabort = fail;
    try {
      result = body(tx.objectStore(storeName), tx);
    } catch (e) {
      thrown = asError(e, failText);
      try {
        tx.abort();
      } catch {
        // Already finished; the abort or complete handler has settled the promise.
      }
    }
  });
}

/** Creates an object store when the database does not have it yet. */
export function ensureStore(
  db: IDBDatabase,
  tx: IDBTransaction,
  name: string,
  options: IDBObjectStoreParameters,
): IDBObjectStore {
  return db.objectStoreNames.contains(name)
    ? tx.objectStore(name)
    : db.createObjectStore(name, options);
}
