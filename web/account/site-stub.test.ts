// The account client over real HTTP against the stand-in of the maker's site: the same stub the
// end-to-end test signs in against, so both agree on what the site says.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startSiteStub, type SiteStub } from "../../tests/support/site/stub";
import { AccountClient } from "./client";
import { rewordError } from "./reword";
import type { TokenBridge } from "./tokens";

let stub: SiteStub;
beforeAll(async () => {
  stub = await startSiteStub([
    { id: "u1", email: "ada@example.org", name: "Ada", password: "correct horse" },
  ]);
});
afterAll(() => stub.close());

function account() {
  const items = new Map<string, string>();
  const storage = {
    getItem: (k: string) => items.get(k) ?? null,
    setItem: (k: string, v: string) => void items.set(k, v),
    removeItem: (k: string) => void items.delete(k),
  };
  let stored: string | null = null;
  const tokens: TokenBridge = {
    load: async () => stored,
    save: async (t) => void (stored = t),
    clear: async () => void (stored = null),
  };
  return new AccountClient(stub.origin, fetch, storage, "desktop-linux", tokens, null);
}

describe("the account against the site stub", () => {
  it("signs in, is known to the site, and signs out (also when the site answers 204)", async () => {
    for (const logout of ["ok", "no-content"] as const) {
      stub.modes.logout = logout;
      stub.requests.length = 0;
      const a = account();
      await a.login("ada@example.org", "correct horse");
      await expect(a.me()).resolves.toMatchObject({ email: "ada@example.org" });
      await a.logout();
      expect(a.signedIn).toBe(false);
      expect(stub.sessions.size).toBe(0);
      const [login, me, out] = stub.requests;
      expect(login!.headers["content-type"]).toBe("application/json");
      expect(login!.headers["x-pelundra-client"]).toBe("desktop-linux");
      expect(login!.headers.authorization).toBeUndefined();
      expect(me!.headers.authorization).toMatch(/^Bearer .+/);
      expect(out!.headers.authorization).toBe(me!.headers.authorization);
    }
    stub.modes.logout = "ok";
  });

  it.each([
    [
      "ok",
      "wrong",
      "That email and password do not match. Check both, or reset your password below.",
    ],
    ["too-many", "correct horse", "Too many attempts. Wait a minute and try again."],
    ["short", "correct horse", "Your password needs at least 10 characters."],
    ["no-token", "correct horse", "The server did not return a session for this app."],
  ] as const)("login mode %s with password %j shows %j", async (mode, password, shown) => {
    stub.modes.login = mode;
    const a = account();
    const failure = await a.login("ada@example.org", password).catch((e: unknown) => e);
    stub.modes.login = "ok";
    expect(rewordError(failure)).toBe(shown);
    expect(a.signedIn).toBe(false);
  });
});
