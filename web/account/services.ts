// The page-wide account services, made once on first use. The creation promise itself is kept,
// so the panel and any other first user at the same moment share one client and one token load.
import { AccountClient } from "./client";
import { netFetch } from "./net-fetch";
import { accountOrigin, clientName } from "./site";
import { loadToken, nativeTokens, type TokenBridge } from "./tokens";

export interface AccountServices {
  account: AccountClient;
}

export interface AccountServiceDeps {
  baseUrl: string;
  fetchFn: typeof fetch;
  storage: Storage;
  client: string;
  tokens: TokenBridge;
}

/** Builds the services: the token is loaded (and migrated) before the client exists. */
export async function createAccountServices(deps: AccountServiceDeps): Promise<AccountServices> {
  const token = await loadToken(deps.tokens, deps.storage);
  return {
    account: new AccountClient(
      deps.baseUrl,
      deps.fetchFn,
      deps.storage,
      deps.client,
      deps.tokens,
      token,
    ),
  };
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
