// The page's side of the credential store: the session token is read, stored and removed
// through three native commands that reach one fixed item and nothing else.
import { commands } from "../desktop/commands";

export interface TokenBridge {
  /** The stored token, or null; rejects when the store cannot be read. */
  load(): Promise<string | null>;
  save(token: string): Promise<void>;
  clear(): Promise<void>;
}

export const nativeTokens: TokenBridge = {
  load: () => commands.accountTokenGet(),
  save: async (token) => {
    await commands.accountTokenSet(token);
  },
  clear: async () => {
    await commands.accountTokenClear();
  },
};

/** Where an earlier version kept the token, in plain local storage. */
export const LEGACY_TOKEN_KEY = "pelundra.account.token";

/**
 * The token to start with. A token left in local storage by an earlier version moves into the
 * credential store and is removed from local storage only once the store has accepted it;
 * when the store already holds one, that one is kept and the legacy copy goes. A store that
 * cannot be read counts as holding none.
 */
export async function loadToken(
  tokens: TokenBridge,
  storage: Pick<Storage, "getItem" | "removeItem">,
  log: (...args: unknown[]) => void = (...args) => console.error(...args),
): Promise<string | null> {
  let legacy: string | null = null;
  try {
    legacy = storage.getItem(LEGACY_TOKEN_KEY) || null;
  } catch {
    legacy = null;
  }
  let stored: string | null = null;
  let readable = true;
  try {
    stored = await tokens.load();
  } catch (e) {
    readable = false;
    log("[account] the credential store could not be read:", e);
  }
  if (stored) {
    if (legacy !== null) storage.removeItem(LEGACY_TOKEN_KEY);
    return stored;
  }
  if (legacy === null) return null;
  try {
    await tokens.save(legacy);
    storage.removeItem(LEGACY_TOKEN_KEY);
  } catch (e) {
    // Kept where it was, to be moved on a later start; still used for this run.
    log(
      readable
        ? "[account] the stored session could not be moved to the credential store:"
        : "[account] the stored session stays in local storage for now:",
      e,
    );
  }
  return legacy;
}
