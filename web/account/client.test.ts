import { describe, expect, it, vi } from "vitest";
import { AccountCheckError, AccountClient, AccountError, USER_KEY } from "./client";
import { rewordError } from "./reword";
import type { TokenBridge } from "./tokens";

class MemoryStorage {
  items = new Map<string, string>();
  getItem = (k: string) => this.items.get(k) ?? null;
  setItem = (k: string, v: string) => void this.items.set(k, v);
  removeItem = (k: string) => void this.items.delete(k);
}

class MemoryTokens implements TokenBridge {
  token: string | null = null;
  failSave = false;
  async load() {
    return this.token;
  }
  async save(t: string) {
    if (this.failSave) throw "credential store: the keyring is locked";
    this.token = t;
  }
  async clear() {
    this.token = null;
  }
}

interface Seen {
  url: string;
  method: string;
  headers: Record<string, string>;
  body: string | null;
}

/**
 * A site that answers each path with a status, a body (JSON unless it is a string) and headers,
 * or rejects like the proxy.
 */
function site(answers: Record<string, [number, unknown, Record<string, string>?] | string>) {
  const seen: Seen[] = [];
  const fetchFn = (async (input: RequestInfo | URL, init?: RequestInit) => {
    const url = String(input);
    const headers: Record<string, string> = {};
    new Headers(init?.headers).forEach((v, k) => (headers[k] = v));
    seen.push({
      url,
      method: init?.method ?? "GET",
      headers,
      body: typeof init?.body === "string" ? init.body : null,
    });
    const answer = answers[new URL(url).pathname];
    if (answer === undefined) throw "no answer for " + url;
    if (typeof answer === "string") throw answer;
    const [status, body, answerHeaders] = answer;
    return new Response(typeof body === "string" ? body : JSON.stringify(body), {
      status,
      headers: answerHeaders,
    });
  }) as typeof fetch;
  return { seen, fetchFn };
}

const USER = { id: "u1", email: "ada@example.org", name: "Ada" };

function client(
  answers: Parameters<typeof site>[0],
  token: string | null = null,
  /** Stands between the client and the site, to hold or change an answer. */
  via: (fetchFn: typeof fetch) => typeof fetch = (f) => f,
) {
  const s = site(answers);
  const storage = new MemoryStorage();
  const tokens = new MemoryTokens();
  tokens.token = token;
  const logged: unknown[][] = [];
  const account = new AccountClient(
    "https://site.test",
    via(s.fetchFn),
    storage,
    "desktop-linux",
    tokens,
    token,
    (...args) => logged.push(args),
  );
  return { account, storage, tokens, seen: s.seen, logged };
}

describe("AccountClient", () => {
  it("signs in: the token goes to the credential store, the user to local storage", async () => {
    const c = client({ "/api/auth/login": [200, { token: "tok-1", user: USER }] });
    await expect(c.account.login("ada@example.org", "pw")).resolves.toEqual(USER);
    expect(c.account.signedIn).toBe(true);
    expect(c.tokens.token).toBe("tok-1");
    expect(JSON.parse(c.storage.getItem(USER_KEY)!)).toEqual(USER);
    expect([...c.storage.items.values()].join()).not.toContain("tok-1");
    expect(c.seen[0]).toEqual({
      url: "https://site.test/api/auth/login",
      method: "POST",
      headers: { "content-type": "application/json", "x-pelundra-client": "desktop-linux" },
      body: JSON.stringify({ email: "ada@example.org", password: "pw" }),
    });
  });

  it("stores nothing when the sign-in answer carries no session", async () => {
    const c = client({ "/api/auth/login": [200, { user: USER }] });
    const failure = await c.account.login("a@b.c", "pw").catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(AccountError);
    expect((failure as AccountError).status).toBe(500);
    expect(rewordError(failure)).toBe("The server did not return a session for this app.");
    expect(c.account.signedIn).toBe(false);
    expect(c.tokens.token).toBeNull();
    expect(c.storage.items.size).toBe(0);
  });

  it.each([
    [401, { error: "invalid email or password" }, "invalid email or password"],
    [502, "<html>bad gateway</html>", "request failed (502)"],
    [400, { error: "" }, "request failed (400)"],
  ])("turns a %i answer into an AccountError", async (status, body, message) => {
    const c = client({ "/api/auth/login": [status, body] });
    await expect(c.account.login("a@b.c", "pw")).rejects.toMatchObject({ status, message });
    expect(c.tokens.token).toBeNull();
  });

  it("is not signed in when the credential store refuses the token, and ends that session", async () => {
    const c = client({
      "/api/auth/login": [200, { token: "tok-1", user: USER }],
      "/api/auth/logout": [200, {}],
    });
    c.tokens.failSave = true;
    const failed = await c.account.login("a@b.c", "pw").catch((e: unknown) => e);
    expect(rewordError(failed)).toBe(
      "Your session could not be stored on this device (credential store: the keyring is locked), so you are not signed in. Try again, and let the keyring store it if it asks.",
    );
    expect(c.account.signedIn).toBe(false);
    expect(c.storage.getItem(USER_KEY)).toBeNull();
    await vi.waitFor(() =>
      expect(c.seen.at(-1)).toMatchObject({
        url: "https://site.test/api/auth/logout",
        headers: { authorization: "Bearer tok-1" },
      }),
    );
    expect(JSON.stringify(c.logged)).not.toContain("tok-1");
  });

  it("cancels a sign-in whose token the store has not taken, and removes it if it does later", async () => {
    const c = client({
      "/api/auth/login": [200, { token: "tok-1", user: USER }],
      "/api/auth/logout": [200, {}],
    });
    // A keyring prompt that nobody answers yet.
    let answer: (() => void) | null = null;
    c.tokens.save = (t) =>
      new Promise<void>((resolve) => {
        answer = () => {
          c.tokens.token = t;
          resolve();
        };
      });
    const ctl = new AbortController();
    const signingIn = c.account.login("a@b.c", "pw", ctl.signal);
    await vi.waitFor(() => expect(answer).not.toBeNull());
    ctl.abort();
    await expect(signingIn).rejects.toMatchObject({ name: "AbortError" });
    expect(c.account.signedIn).toBe(false);
    await vi.waitFor(() => expect(c.seen.at(-1)?.url).toBe("https://site.test/api/auth/logout"));
    // The prompt is answered after all: what it stored goes again.
    answer!();
    await vi.waitFor(() => expect(c.tokens.token).toBeNull());
    expect(c.account.signedIn).toBe(false);
  });

  it("sends the session with every request once signed in", async () => {
    const c = client({ "/api/auth/me": [200, { user: USER }], "/absolute": [200, {}] }, "tok-9");
    await c.account.fetch("/api/auth/me", { headers: { "x-extra": "1" } });
    await c.account.fetch("https://site.test/absolute");
    expect(c.seen.map((s) => s.url)).toEqual([
      "https://site.test/api/auth/me",
      "https://site.test/absolute",
    ]);
    expect(c.seen[0]!.headers).toEqual({
      authorization: "Bearer tok-9",
      "x-extra": "1",
      "x-pelundra-client": "desktop-linux",
    });
  });

  it("me: a refused check keeps the session, an answer without a user forgets it", async () => {
    const refused = client({ "/api/auth/me": [401, { error: "unauthorized" }] }, "tok");
    refused.storage.setItem(USER_KEY, JSON.stringify(USER));
    await expect(refused.account.me()).resolves.toBeNull();
    expect(refused.account.signedIn).toBe(true);
    expect(refused.tokens.token).toBe("tok");
    expect(refused.account.cachedUser).toEqual(USER);

    const empty = client({ "/api/auth/me": [200, {}] }, "tok");
    empty.storage.setItem(USER_KEY, JSON.stringify(USER));
    await expect(empty.account.me()).resolves.toBeNull();
    expect(empty.account.signedIn).toBe(false);
    expect(empty.tokens.token).toBeNull();
    expect(empty.account.cachedUser).toBeNull();

    const fresh = client({ "/api/auth/me": [200, { user: { ...USER, name: "Ada L." } }] }, "tok");
    await expect(fresh.account.me()).resolves.toMatchObject({ name: "Ada L." });
    expect(fresh.account.cachedUser?.name).toBe("Ada L.");

    const none = client({});
    await expect(none.account.me()).resolves.toBeNull();
    expect(none.seen).toEqual([]);
  });

  // Only the site can end a session: an answer that says nothing about it leaves it alone.
  it.each([
    ["a server error", [500, { error: "internal error" }], "status 500"],
    [
      "a redirect away from the site",
      [302, "", { location: "https://portal.example/login" }],
      "status 302, a redirect to https://portal.example/login",
    ],
    [
      "a maintenance page",
      [200, "<!doctype html><title>Back soon</title>", { "content-type": "text/html" }],
      "status 200 with a body that is not JSON (text/html)",
    ],
    [
      "an empty body",
      [200, ""],
      "status 200 with a body that is not JSON (text/plain;charset=UTF-8)",
    ],
    ["JSON that is not an object", [200, "null"], "not JSON"],
    [
      "no answer",
      "read: the site's answer is larger than 64 MiB",
      "no answer: read: the site's answer is larger",
    ],
  ] as const)("me: %s is a failed check that keeps the session", async (_, answer, reason) => {
    const c = client({ "/api/auth/me": answer as [number, unknown] | string }, "tok");
    c.storage.setItem(USER_KEY, JSON.stringify(USER));
    const failure = await c.account.me().catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(AccountCheckError);
    expect((failure as Error).message).toContain(reason);
    expect(c.account.signedIn).toBe(true);
    expect(c.tokens.token).toBe("tok");
    expect(c.account.cachedUser).toEqual(USER);
  });

  it("me: a 403 says the session has ended, like a 401, and keeps what is stored", async () => {
    const c = client({ "/api/auth/me": [403, { error: "forbidden" }] }, "tok");
    c.storage.setItem(USER_KEY, JSON.stringify(USER));
    await expect(c.account.me()).resolves.toBeNull();
    expect(c.tokens.token).toBe("tok");
    expect(c.account.cachedUser).toEqual(USER);
  });

  // Settings checks the account as it opens; the person signs out and in again before the site
  // answers. What the site says of the old session must not end or rename the new one.
  it.each([
    { late: "no user", body: {} },
    { late: "the old session's user", body: { user: { id: "u0", email: "old@example.org" } } },
  ])(
    "me: a late answer about an ended session ($late) leaves the new one alone",
    async ({ body }) => {
      let answerCheck: (() => void) | undefined;
      const { account, tokens } = client(
        {
          "/api/auth/logout": [204, ""],
          "/api/auth/login": [200, { token: "tok-new", user: USER }],
        },
        "tok-old",
        (fetchFn) =>
          ((input: RequestInfo | URL, init?: RequestInit) =>
            new URL(String(input)).pathname === "/api/auth/me"
              ? new Promise<Response>((resolve) => {
                  answerCheck = () => resolve(new Response(JSON.stringify(body), { status: 200 }));
                })
              : fetchFn(input, init)) as typeof fetch,
      );

      const check = account.me();
      await vi.waitFor(() => expect(answerCheck).toBeDefined());
      await account.logout();
      await account.login("ada@example.org", "pw");
      answerCheck!();

      await expect(check).resolves.toBeNull();
      expect(account.signedIn).toBe(true);
      expect(account.token).toBe("tok-new");
      expect(tokens.token).toBe("tok-new");
      expect(account.cachedUser).toEqual(USER);
    },
  );

  it("logout forgets the session even when the network fails or the site answers 204", async () => {
    for (const answer of ["network: Couldn't connect to server", [204, ""]] as const) {
      const c = client({ "/api/auth/logout": answer as [number, unknown] | string }, "tok");
      c.storage.setItem(USER_KEY, JSON.stringify(USER));
      await c.account.logout();
      expect(c.account.signedIn).toBe(false);
      expect(c.tokens.token).toBeNull();
      expect(c.account.cachedUser).toBeNull();
      expect(c.seen[0]!.headers.authorization).toBe("Bearer tok");
    }
  });

  it("reads a damaged user record as no user", () => {
    const c = client({});
    c.storage.setItem(USER_KEY, "{not json");
    expect(c.account.cachedUser).toBeNull();
  });
});
