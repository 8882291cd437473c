import "fake-indexeddb/auto";
import { IDBFactory } from "fake-indexeddb";
import { beforeEach, describe, expect, it } from "vitest";
import { IdbConnection, ensureStore, openDatabase, type IdbDatabaseSpec } from "./idb";

const spec: IdbDatabaseSpec = {
  name: "t",
  version: 1,
  upgrade(db, tx) {
    ensureStore(db, tx, "s", { keyPath: "id" });
  },
};

// A database already at a newer version makes every version-1 open fail with VersionError.
async function occupyWithNewerVersion(name: string): Promise<void> {
  const db = await openDatabase({ name, version: 5, upgrade() {} });
  db.close();
}

function deleteDatabase(name: string): Promise<void> {
  return new Promise((resolve, reject) => {
    const req = indexedDB.deleteDatabase(name);
    req.onsuccess = () => resolve();
    req.onerror = () => reject(req.error);
  });
}

beforeEach(() => {
  globalThis.indexedDB = new IDBFactory();
});

describe("IdbConnection.run", () => {
  it("resolves a write only after its transaction has completed", async () => {
    const conn = new IdbConnection(spec);
    let completed = false;
    await conn.run("s", "readwrite", (store, tx) => {
      tx.addEventListener("complete", () => (completed = true));
      store.put({ id: 1 });
      return () => undefined;
    });
    expect(completed).toBe(true);
  });

  it.each([
    [
      "a request that fails after it was issued",
      "ConstraintError",
      (store: IDBObjectStore) => {
        store.add({ id: 1 });
        store.add({ id: 1 });
      },
    ],
    [
      "a value that cannot be stored",
      "DataCloneError",
      (store: IDBObjectStore) => {
        store.put({ id: 2, f: () => 0 });
      },
    ],
  ])("rejects with the error of %s and stores nothing", async (_label, name, issue) => {
    const conn = new IdbConnection(spec);
    await expect(
      conn.run("s", "readwrite", (store) => {
        issue(store);
        return () => undefined;
      }),
    ).rejects.toMatchObject({ name });
    const count = await conn.run("s", "readonly", (store) => {
      const req = store.count();
      return () => req.result;
    });
    expect(count).toBe(0);
  });

  it("reopens after its connection was closed", async () => {
    const conn = new IdbConnection(spec);
    (await conn.get()).close();
    const read = () =>
      conn.run("s", "readonly", (store) => {
        const req = store.count();
        return () => req.result;
      });
    await expect(read()).rejects.toMatchObject({ name: "InvalidStateError" });
    await expect(read()).resolves.toBe(0);
  });
});

describe("IdbConnection open failures", () => {
  it.each([
    [false, "forgets the failure and opens again", 0],
    [true, "keeps the failure", "VersionError"],
  ] as const)("with keepFailedOpen %s it %s", async (keep, _label, second) => {
    await occupyWithNewerVersion("t");
    const conn = new IdbConnection(spec, keep);
    const [a, b] = [conn.get(), conn.get()];
    expect(a).toBe(b); // concurrent first uses share one attempt
    await expect(a).rejects.toMatchObject({ name: "VersionError" });
    await deleteDatabase("t");
    const count = conn.run("s", "readonly", (store) => {
      const req = store.count();
      return () => req.result;
    });
    if (typeof second === "number") await expect(count).resolves.toBe(second);
    else await expect(count).rejects.toMatchObject({ name: second });
  });

  it("rejects with the missing text when there is no IndexedDB", async () => {
    Reflect.deleteProperty(globalThis, "indexedDB");
    await expect(new IdbConnection({ ...spec, missingText: "no IndexedDB" }).get()).rejects.toThrow(
      "no IndexedDB",
    );
    await expect(new IdbConnection(spec).get()).rejects.toThrow("IndexedDB open failed");
  });
});
