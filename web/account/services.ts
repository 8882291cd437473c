// The page-wide account services, made once on first use. The creation promise itself is kept,
// so the panel and any other first user at the same moment share one client and one token load.
import { AccountClient } from "./client";
import { glossarySyncAdapter, historySyncAdapter, type SyncAdapter } from "./sync/adapters";
import { SyncEngine } from "./sync/engine";
import { IdbSyncKeyStore, type SyncKeyStore } from "./sync/keyStore";
import { netFetch } from "./net-fetch";
import { accountOrigin, clientName } from "./site";
import { loadToken, nativeTokens, type TokenBridge } from "./tokens";

export interface AccountServices {
  account: AccountClient;
  engine: SyncEngine;
}

export interface AccountServiceDeps {
  baseUrl: string;
  fetchFn: typeof fetch;
  storage: Storage;
  client: string;
  tokens: TokenBridge;
  /** The stores and key store the sync uses; the page's own by default. */
  sync?: { adapters: readonly SyncAdapter[]; keys: SyncKeyStore };
}

/** Builds the services: the token is loaded (and migrated) before the client exists. */
export async function createAccountServices(deps: AccountServiceDeps): Promise<AccountServices> {
  const token = await loadToken(deps.tokens, deps.storage);
  const account = new AccountClient(
    deps.baseUrl,
    deps.fetchFn,
    deps.storage,
    deps.client,
    deps.tokens,
    token,
  );
  const sync = deps.sync ?? {
    adapters: [glossarySyncAdapter, historySyncAdapter],
    keys: new IdbSyncKeyStore(),
  };
  // The account's fetch adds the token and client headers and puts "/" paths under its origin.
  const engine = new SyncEngine({
    ...sync,
    storage: deps.storage,
    fetchFn: (url, init) => account.fetch(url, init),
    baseUrl: "",
  });
  return { account, engine };
}

/** `make` runs on the first call only; every call answers the first call's promise. */
export function once<T>(make: () => Promise<T>): () => Promise<T> {
  let made: Promise<T> | null = null;
  return () => (made ??= make());
}

/** The page's account services. */
export const accountServices: () => Promise<AccountServices> = once(() =>
  createAccountServices({
    baseUrl: accountOrigin(),
    fetchFn: netFetch,
    storage: localStorage,
    client: clientName(),
    tokens: nativeTokens,
  }),
);
