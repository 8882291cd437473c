// The account on the maker's site: sign-in, the current user and sign-out. The session token
// lives in the system's credential store (through the token bridge); the client keeps a copy
// in memory while the page runs, so `signedIn` answers at once.
import { abortError } from "../pipeline/index";
import type { TokenBridge } from "./tokens";

/** The user as the site sends it. */
export interface AccountUser {
  id?: string;
  email: string;
  name?: string;
}

/** A failed account request: the HTTP status (500 for a sign-in without a session). */
export class AccountError extends Error {
  override readonly name = "AccountError";
  constructor(
    readonly status: number,
    message: string,
  ) {
    super(message);
  }
}

/**
 * The account could not be checked: the site's answer (or its absence) says nothing about the
 * session, which stays as it is. The message is the technical reason, for the log.
 */
export class AccountCheckError extends Error {
  override readonly name = "AccountCheckError";
}

export const USER_KEY = "pelundra.account.user";

type Log = (...args: unknown[]) => void;

function errorText(e: unknown): string {
  const text = e instanceof Error ? e.message : typeof e === "string" ? e : "";
  return text.trim() || "no reason given";
}

/** The promise's outcome, or an AbortError as soon as the signal is set. */
function untilAborted<T>(promise: Promise<T>, signal: AbortSignal | undefined): Promise<T> {
  if (!signal) return promise;
  if (signal.aborted) return Promise.reject(abortError());
  return new Promise<T>((resolve, reject) => {
    const abort = () => reject(abortError());
    signal.addEventListener("abort", abort, { once: true });
    promise.then(
      (v) => {
        signal.removeEventListener("abort", abort);
        resolve(v);
      },
      (e: unknown) => {
        signal.removeEventListener("abort", abort);
        reject(e instanceof Error ? e : new Error(String(e)));
      },
    );
  });
}

/** The body as a JSON object, or null when it is anything else (or cannot be read). */
async function jsonObject(res: Response): Promise<Record<string, unknown> | null> {
  try {
    const parsed: unknown = JSON.parse(await res.text());
    return parsed && typeof parsed === "object" && !Array.isArray(parsed)
      ? (parsed as Record<string, unknown>)
      : null;
  } catch {
    return null;
  }
}

export class AccountClient {
  #token: string | null;

  /**
   * `token` is what the credential store held when the services were made (see `openAccount`);
   * `storage` keeps the user record; `client` is the `x-pelundra-client` name.
   */
  constructor(
    readonly baseUrl: string,
    private readonly fetchFn: typeof fetch,
    private readonly storage: Pick<Storage, "getItem" | "setItem" | "removeItem">,
    readonly client: string,
    private readonly tokens: TokenBridge,
    token: string | null,
    private readonly log: Log = (...args) => console.error(...args),
  ) {
    this.#token = token;
  }

  /** The session token, or null. */
  get token(): string | null {
    return this.#token;
  }

  /** The stored user, or null when none is stored or it cannot be read. */
  get cachedUser(): AccountUser | null {
    try {
      const raw = this.storage.getItem(USER_KEY);
      return raw ? (JSON.parse(raw) as AccountUser) : null;
    } catch {
      return null;
    }
  }

  get signedIn(): boolean {
    return this.#token !== null;
  }

  /** fetch with the site's headers; a URL beginning with "/" is under `baseUrl`. */
  fetch(url: string, init: RequestInit = {}): Promise<Response> {
    const headers = new Headers(init.headers);
    headers.set("x-pelundra-client", this.client);
    if (this.#token) headers.set("authorization", "Bearer " + this.#token);
    return this.fetchFn(url.startsWith("/") ? this.baseUrl + url : url, { ...init, headers });
  }

  /** fetch and parse; a status outside 200–299 throws `AccountError` with the site's text. */
  async json(url: string, init: RequestInit = {}): Promise<Record<string, unknown>> {
    const res = await this.fetch(url, init);
    let body: Record<string, unknown> = {};
    try {
      const parsed: unknown = await res.json();
      if (parsed && typeof parsed === "object") body = parsed as Record<string, unknown>;
    } catch {
      // An unreadable body counts as an empty object.
    }
    if (res.status < 200 || res.status > 299) {
      const text = typeof body.error === "string" && body.error ? body.error : "";
      throw new AccountError(res.status, text || `request failed (${res.status})`);
    }
    return body;
  }

  /**
   * Signs in; an answer without a session stores nothing and throws. The session counts only
   * once the credential store has kept it: a store that refuses it (a keyring prompt dismissed
   * or refused) fails the sign-in, and `signal` cancels it while the store has not answered
   * (a keyring prompt nobody answers). Either way the site's session is ended and nothing stays
   * stored.
   */
  async login(email: string, password: string, signal?: AbortSignal): Promise<AccountUser> {
    const answer = this.json("/api/auth/login", {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify({ email, password }),
    });
    let body: Record<string, unknown>;
    try {
      body = await untilAborted(answer, signal);
    } catch (e) {
      if (signal?.aborted) {
        // A session the site opens after all is ended at once.
        void answer.then(
          (late) =>
            typeof late.token === "string" && late.token ? this.endSession(late.token) : null,
          () => undefined,
        );
      }
      throw e;
    }
    if (typeof body.token !== "string" || !body.token) {
      throw new AccountError(500, "the server did not return a session for this app");
    }
    const token = body.token;
    const saving = this.tokens.save(token);
    try {
      await untilAborted(saving, signal);
    } catch (e) {
      void this.endSession(token);
      if (signal?.aborted) {
        // The store may still take the token once its prompt is answered: it goes again then.
        void saving.then(
          () => this.tokens.clear(),
          () => undefined,
        );
        throw e;
      }
      this.log("[account] the session could not be kept in the credential store:", e);
      throw new AccountError(
        0,
        `Your session could not be stored on this device (${errorText(e)}), so you are not signed in. Try again, and let the keyring store it if it asks.`,
      );
    }
    this.#token = token;
    const user = body.user as AccountUser;
    this.writeUser(user);
    return user;
  }

  /** Ends a session at the site that this device will not keep; failures are ignored. */
  private async endSession(token: string): Promise<void> {
    try {
      const headers = new Headers({ authorization: "Bearer " + token });
      headers.set("x-pelundra-client", this.client);
      await this.fetchFn(this.baseUrl + "/api/auth/logout", { method: "POST", headers });
    } catch {
      // The site forgets the session on its own in time.
    }
  }

  /**
   * The current user. Null without a session, when the site says the session has ended (401 or
   * 403; the stored token and user stay), or when the site's JSON answer has no user (the
   * session is then forgotten here). Any other outcome says nothing about the session — a server
   * error, a redirect away from the site, a body that is not the site's JSON (a maintenance page,
   * a captive portal), no answer at all — and throws `AccountCheckError`, keeping the session.
   */
  async me(): Promise<AccountUser | null> {
    const asked = this.#token;
    if (!asked) return null;
    let res: Response;
    try {
      res = await this.fetch("/api/auth/me");
    } catch (e) {
      throw new AccountCheckError(`no answer: ${errorText(e)}`);
    }
    if (res.status === 401 || res.status === 403) return null;
    if (res.status < 200 || res.status > 299) {
      const location = res.headers.get("location");
      throw new AccountCheckError(
        location ? `status ${res.status}, a redirect to ${location}` : `status ${res.status}`,
      );
    }
    const body = await jsonObject(res);
    if (!body) {
      const type = res.headers.get("content-type") ?? "no content type";
      throw new AccountCheckError(`status ${res.status} with a body that is not JSON (${type})`);
    }
    // The answer is about the session it was sent with: after a sign-out, or a sign-in since,
    // it says nothing of the one there is now, and must neither end nor rename it.
    if (this.#token !== asked) return null;
    if (body.user && typeof body.user === "object") {
      const user = body.user as AccountUser;
      this.writeUser(user);
      return user;
    }
    await this.forget();
    return null;
  }

  /**
   * Signs out at the site (its answer is ignored) and forgets the session here. Answers whether
   * the credential store removed its copy (see `forget`).
   */
  async logout(): Promise<boolean> {
    try {
      await this.json("/api/auth/logout", { method: "POST" });
    } catch {
      // Sign-out never fails.
    }
    return this.forget();
  }

  /**
   * Forgets the token and the stored user; failures are ignored. Answers false when the
   * credential store could not remove its copy (a locked keyring): this run no longer uses it,
   * and the native side removes it before it can be read again.
   */
  async forget(): Promise<boolean> {
    this.#token = null;
    try {
      this.storage.removeItem(USER_KEY);
    } catch {
      // ignored
    }
    try {
      await this.tokens.clear();
      return true;
    } catch (e) {
      this.log("[account] the session could not be removed from the credential store:", e);
      return false;
    }
  }

  private writeUser(user: AccountUser | undefined): void {
    try {
      if (user === undefined) this.storage.removeItem(USER_KEY);
      else this.storage.setItem(USER_KEY, JSON.stringify(user));
    } catch {
      // The user record is a convenience; the session is what counts.
    }
  }
}
