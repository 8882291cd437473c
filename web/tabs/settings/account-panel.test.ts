// @vitest-environment happy-dom
import { describe, expect, it, vi } from "vitest";
import { AccountClient, USER_KEY } from "../../account/client";
import { blobBinding, deriveKey, encryptText } from "../../account/sync/crypto";
import type { SyncAdapter } from "../../account/sync/adapters";
import { SyncEngine } from "../../account/sync/engine";
import { ACCOUNT_NOT_CHECKED, mountAccountPanel, SESSION_LEFT_IN_KEYRING } from "./account-panel";
import type { DeviceCounts } from "./device-data";
import { NO_BROWSER_TEXT } from "./external-link";
import { formatSyncBytes } from "./sync-section";
import type { TokenBridge } from "../../account/tokens";

/** A status with a body (JSON unless it is a string) and headers, or the proxy's rejection. */
type Answer = [number, unknown, Record<string, string>?] | string;

function harness(opts: {
  answers: Record<string, Answer>;
  token?: string | null;
  user?: unknown;
  counts?: DeviceCounts;
  /** The sync's stores and the key this device holds; none by default. */
  adapters?: SyncAdapter[];
  key?: CryptoKey;
  /** Holds a read of the sync key until the promise settles; answered at once by default. */
  holdKey?: () => Promise<void> | undefined;
  /** How the credential store takes a token; at once by default. */
  save?: TokenBridge["save"];
  /** How the credential store removes it; at once by default. */
  clear?: TokenBridge["clear"];
  /** Holds the site's answer to a request to this path until the promise settles. */
  hold?: (path: string) => Promise<void> | undefined;
  /** How the system opens a link; at once by default. */
  open?: (url: string) => Promise<unknown>;
}) {
  localStorage.clear();
  if (opts.user) localStorage.setItem(USER_KEY, JSON.stringify(opts.user));
  const requests: { method: string; path: string }[] = [];
  const fetchFn = (async (input: RequestInfo | URL, init?: RequestInit) => {
    const path = new URL(String(input)).pathname;
    requests.push({ method: init?.method ?? "GET", path });
    await opts.hold?.(path);
    const answer = opts.answers[path];
    if (answer === undefined || typeof answer === "string") throw answer ?? "network: no answer";
    const [status, body, headers] = answer;
    return new Response(typeof body === "string" ? body : JSON.stringify(body), {
      status,
      headers,
    });
  }) as typeof fetch;
  let stored = opts.token ?? null;
  const tokens: TokenBridge = {
    load: async () => stored,
    save: opts.save ?? (async (t) => void (stored = t)),
    clear: opts.clear ?? (async () => void (stored = null)),
  };
  const account = new AccountClient(
    "https://site.test",
    fetchFn,
    localStorage,
    "desktop-linux",
    tokens,
    stored,
  );
  let key: CryptoKey | null = opts.key ?? null;
  const engine = new SyncEngine({
    adapters: opts.adapters ?? [],
    keys: {
      load: async () => {
        await opts.holdKey?.();
        return key;
      },
      store: async (k) => void (key = k),
      loadPrevious: async () => null,
      storePrevious: async () => undefined,
      clear: async () => void (key = null),
    },
    storage: localStorage,
    fetchFn: (url, init) => account.fetch(url, init),
    baseUrl: "",
  });
  const device = {
    counts: opts.counts ?? { glossary: 0, history: 0 },
    cleared: 0,
    count: async () => device.counts,
    clear: async () => {
      device.cleared++;
      device.counts = { glossary: 0, history: 0 };
    },
  };
  const opened: string[] = [];
  const host = document.createElement("div");
  document.body.replaceChildren(host);
  const synced = vi.fn();
  const panel = mountAccountPanel(host, synced, {
    services: async () => ({ account, engine }),
    device,
    storage: localStorage,
    openExternal: async (url) => {
      opened.push(url);
      await opts.open?.(url);
    },
  });
  const $ = <T extends HTMLElement>(sel: string) => host.querySelector<T>(sel);
  const text = () => host.textContent ?? "";
  const signIn = async (email: string, password: string) => {
    $<HTMLInputElement>("#acct-email")!.value = email;
    $<HTMLInputElement>("#acct-password")!.value = password;
    $<HTMLFormElement>("form")!.dispatchEvent(new Event("submit", { cancelable: true }));
  };
  return {
    host,
    panel,
    account,
    engine,
    synced,
    device,
    opened,
    $,
    text,
    signIn,
    stored: () => stored,
    requests: () => requests,
  };
}

const ADA = { id: "u1", email: "ada@example.org", name: "Ada" };

describe("the account panel", () => {
  it("shows a failed sign-in in words, as an alert", async () => {
    const h = harness({
      answers: { "/api/auth/login": [401, { error: "invalid email or password" }] },
    });
    await h.panel.refresh();
    expect(h.text()).toContain("Sync needs an account — sign in above.");
    await h.signIn(" ada@example.org ", "wrong");
    await vi.waitFor(() => expect(h.$("[role=alert]")).not.toBeNull());
    expect(h.$("[role=alert]")!.textContent).toBe(
      "That email and password do not match. Check both, or reset your password below.",
    );
    expect(h.$("[role=alert]")!.className).toBe("hint hint--error");
    expect(h.$<HTMLButtonElement>("#acct-signin")!.disabled).toBe(false);
    expect(h.account.signedIn).toBe(false);
    // Only the password is typed again.
    expect(h.$<HTMLInputElement>("#acct-email")!.value).toBe("ada@example.org");
    expect(h.$<HTMLInputElement>("#acct-password")!.value).toBe("");

    h.$<HTMLButtonElement>("#acct-signup")!.click();
    expect(h.opened).toEqual(["https://site.test/signup"]);
  });

  it("keeps the focus in the form through a refused sign-in and brings the reason into sight", async () => {
    const h = harness({
      answers: { "/api/auth/login": [401, { error: "invalid email or password" }] },
    });
    await h.panel.refresh();
    const scrolled: Element[] = [];
    const scroll = vi.spyOn(HTMLElement.prototype, "scrollIntoView").mockImplementation(function (
      this: HTMLElement,
    ) {
      scrolled.push(this);
    });
    try {
      h.$<HTMLInputElement>("#acct-email")!.value = "ada@example.org";
      h.$<HTMLInputElement>("#acct-password")!.value = "wrong";
      // Enter in the password field.
      h.$<HTMLInputElement>("#acct-password")!.focus();
      h.$<HTMLFormElement>("form")!.requestSubmit();
      await vi.waitFor(() => expect(h.$("[role=alert]")).not.toBeNull());
      expect(document.activeElement).toBe(h.$("#acct-password"));
      expect(scrolled).toEqual([h.$("[role=alert]")]);

      // Pressed with the pointer, the button is disabled while signing in and takes the focus
      // back after.
      h.$<HTMLInputElement>("#acct-password")!.value = "wrong again";
      h.$<HTMLButtonElement>("#acct-signin")!.focus();
      h.$<HTMLButtonElement>("#acct-signin")!.click();
      await vi.waitFor(() => expect(h.$<HTMLButtonElement>("#acct-signin")!.disabled).toBe(false));
      expect(document.activeElement).toBe(h.$("#acct-signin"));
    } finally {
      scroll.mockRestore();
    }
  });

  it("says so when no browser opens the sign-up page, with its address to copy", async () => {
    let opener: () => Promise<unknown> = () => Promise.reject("xdg-open ended with exit status 3");
    const h = harness({ answers: {}, open: () => opener() });
    await h.panel.refresh();
    const signup = () => h.$<HTMLButtonElement>("#acct-signup")!;
    signup().focus();
    signup().click();
    await vi.waitFor(() => expect(h.$("#acct-unopened")).not.toBeNull());
    const note = h.$("#acct-unopened")!;
    expect(note.getAttribute("role")).toBe("alert");
    expect(note.textContent).toBe(NO_BROWSER_TEXT);
    expect(h.$<HTMLInputElement>("#acct-unopened-address")!.value).toBe("https://site.test/signup");
    expect(note.previousElementSibling).toBe(h.$("form"));
    expect(document.activeElement).toBe(signup());

    opener = () => Promise.resolve(null);
    signup().click();
    await vi.waitFor(() => expect(h.$("#acct-unopened")).toBeNull());
    expect(document.activeElement).toBe(signup());
  });

  it.each([
    {
      what: "a site that cannot be reached",
      answer: "network: Could not resolve host: site.test",
      shown: "Can't reach the account service. Check the connection and try again.",
      password: "pw",
    },
    {
      what: "a refused password",
      answer: [401, { error: "invalid email or password" }] as Answer,
      shown: "That email and password do not match. Check both, or reset your password below.",
      password: "",
    },
  ])("shows $what beside the sign-in form", async ({ answer, shown, password }) => {
    const log = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const h = harness({ answers: { "/api/auth/login": answer } });
    await h.panel.refresh();
    await h.signIn("ada@example.org", "pw");
    await vi.waitFor(() => expect(h.$("[role=alert]")).not.toBeNull());
    const alert = h.$("[role=alert]")!;
    expect(alert.textContent).toBe(shown);
    expect(alert.previousElementSibling).toBe(h.$("form"));
    expect(h.$<HTMLInputElement>("#acct-email")!.value).toBe("ada@example.org");
    expect(h.$<HTMLInputElement>("#acct-password")!.value).toBe(password);
    // The technical reason stays in the log for whoever looks into it.
    if (typeof answer === "string") expect(log).toHaveBeenCalledWith(expect.any(String), answer);
    log.mockRestore();
  });

  it("says so when a sign-out could not remove the session from the keyring", async () => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    const h = harness({
      answers: { "/api/auth/me": [200, { user: ADA }], "/api/auth/logout": "network: down" },
      token: "tok",
      user: ADA,
      clear: async () => {
        throw "keyring: the keyring is locked and was not unlocked, so the session in it was not removed";
      },
    });
    await h.panel.refresh();
    h.$<HTMLButtonElement>("#acct-signout")!.click();
    await vi.waitFor(() => expect(h.$("#acct-email")).not.toBeNull());
    expect(h.account.signedIn).toBe(false);
    expect(h.$("[role=status]")?.textContent).toBe(SESSION_LEFT_IN_KEYRING);
    expect(h.$("[role=status]")!.previousElementSibling).toBe(h.$("form"));
    vi.mocked(console.error).mockRestore();
  });

  it("cancels a sign-in that waits on the keyring, keeping the e-mail", async () => {
    const h = harness({
      answers: {
        "/api/auth/login": [200, { token: "tok", user: ADA }],
        "/api/auth/logout": [200, {}],
      },
      // A keyring prompt that nobody answers.
      save: () => new Promise<void>(() => undefined),
    });
    await h.panel.refresh();
    expect(h.$("#acct-signin-cancel")).toBeNull();
    await h.signIn("ada@example.org", "pw");
    await vi.waitFor(() => expect(h.$("#acct-signin-cancel")).not.toBeNull());
    expect(h.$<HTMLButtonElement>("#acct-signin")!.textContent).toBe("Signing in…");
    h.$<HTMLButtonElement>("#acct-signin-cancel")!.click();
    await vi.waitFor(() =>
      expect(h.$("[role=status]")?.textContent).toBe(
        "Sign-in cancelled. Nothing was kept on this device.",
      ),
    );
    expect(h.$<HTMLButtonElement>("#acct-signin")!.disabled).toBe(false);
    expect(h.$<HTMLInputElement>("#acct-email")!.value).toBe("ada@example.org");
    expect(h.account.signedIn).toBe(false);
    expect(h.stored()).toBeNull();
  });

  it("signs in, offers to delete this device's work, and signs out deleting it", async () => {
    const h = harness({
      answers: {
        "/api/auth/login": [200, { token: "tok", user: ADA }],
        "/api/auth/logout": [200, {}],
      },
      counts: { glossary: 1, history: 3 },
    });
    localStorage.setItem("pelundra.sync.seen.glossary", '["a"]');
    localStorage.setItem("pelundra.sync.seen.history", '["b"]');
    localStorage.setItem("pelundra.sync.v1", "{}");
    await h.panel.refresh();
    await h.signIn("ada@example.org", "pw");
    await vi.waitFor(() => expect(h.$("#acct-signout")).not.toBeNull());
    expect(h.$(".acct-who")!.textContent).toBe("Ada · ada@example.org");
    expect(h.stored()).toBe("tok");
    expect(h.text()).toContain(
      "Signing out leaves your work on this device: 3 history entries and 1 glossary term. That is what makes it work offline, and the next person to open this app can see it.",
    );

    const box = h.$<HTMLInputElement>("#acct-delete")!;
    box.checked = true;
    box.dispatchEvent(new Event("change"));
    await vi.waitFor(() =>
      expect(h.text()).toContain(
        " Delete it from this device when I sign out - this cannot be undone unless it is synced.",
      ),
    );

    h.$<HTMLButtonElement>("#acct-signout")!.click();
    await vi.waitFor(() => expect(h.$("#acct-email")).not.toBeNull());
    expect(h.device.cleared).toBe(1);
    expect(h.stored()).toBeNull();
    // The sync lists go with the data, so the next sync pulls the server copy back instead of
    // deleting it; the sync settings stay.
    expect(localStorage.getItem("pelundra.sync.seen.glossary")).toBeNull();
    expect(localStorage.getItem("pelundra.sync.seen.history")).toBeNull();
    expect(localStorage.getItem("pelundra.sync.v1")).toBe("{}");
  });

  it("signs out keeping this device's work unless asked", async () => {
    const h = harness({
      answers: { "/api/auth/me": [200, { user: ADA }], "/api/auth/logout": "network: down" },
      token: "tok",
      user: ADA,
      counts: { glossary: 2, history: 0 },
    });
    localStorage.setItem("pelundra.sync.seen.glossary", '["a"]');
    await h.panel.refresh();
    expect(h.text()).toContain("Signing out leaves your work on this device: 2 glossary terms.");
    h.$<HTMLButtonElement>("#acct-signout")!.click();
    await vi.waitFor(() => expect(h.$("#acct-email")).not.toBeNull());
    expect(h.device.cleared).toBe(0);
    expect(localStorage.getItem("pelundra.sync.seen.glossary")).toBe('["a"]');
    expect(h.stored()).toBeNull();
  });

  it.each([
    ["a network failure keeps the stored user", "network: down", "ada@example.org"],
    ["a refused check shows the sign-in form", [401, { error: "unauthorized" }], null],
    ["an answer without a user signs out here", [200, {}], null],
  ] as const)("refresh: %s", async (_, answer, shown) => {
    const h = harness({ answers: { "/api/auth/me": answer as Answer }, token: "tok", user: ADA });
    await h.panel.refresh();
    if (shown) {
      expect(h.$(".acct-who")!.textContent).toContain(shown);
    } else {
      expect(h.$("#acct-email")).not.toBeNull();
    }
  });

  it.each([
    ["a server error", [503, { error: "maintenance" }]],
    ["a redirect away from the site", [302, "", { location: "https://portal.example/" }]],
    ["a maintenance page", [200, "<html>Back soon</html>", { "content-type": "text/html" }]],
    ["an empty body", [200, ""]],
    ["no answer", "network: Couldn't connect to server"],
  ] as const)(
    "refresh: %s shows the stored user and says the account was not checked",
    async (_, answer) => {
      const h = harness({ answers: { "/api/auth/me": answer as Answer }, token: "tok", user: ADA });
      await h.panel.refresh();
      expect(h.$(".acct-who")!.textContent).toBe("Ada · ada@example.org");
      expect(h.$("#acct-email")).toBeNull();
      const note = h.$(".acct-who + [role=status]");
      expect(note?.textContent).toBe(ACCOUNT_NOT_CHECKED);
      expect(h.stored()).toBe("tok");
      expect(JSON.parse(localStorage.getItem(USER_KEY)!)).toEqual(ADA);
    },
  );

  it("says no more that the account was not checked once a check is answered", async () => {
    const answers: Record<string, Answer> = { "/api/auth/me": [500, {}] };
    const h = harness({ answers, token: "tok", user: ADA });
    await h.panel.refresh();
    expect(h.text()).toContain(ACCOUNT_NOT_CHECKED);
    answers["/api/auth/me"] = [200, { user: { ...ADA, name: "Ada L." } }];
    await h.panel.refresh();
    expect(h.$(".acct-who")!.textContent).toBe("Ada L. · ada@example.org");
    expect(h.text()).not.toContain(ACCOUNT_NOT_CHECKED);
  });

  it("keeps a sign-in made while an earlier check of the account was still under way", async () => {
    // The check went out with the session that the sign-out ended, and its answer is late.
    let release!: () => void;
    const late = new Promise<void>((r) => (release = r));
    let held = false;
    const h = harness({
      answers: {
        "/api/auth/me": [401, { error: "unauthorized" }],
        "/api/auth/logout": [200, {}],
        "/api/auth/login": [200, { token: "tok2", user: ADA }],
      },
      token: "tok",
      user: ADA,
      hold: (path) => (path === "/api/auth/me" && !held ? ((held = true), late) : undefined),
    });
    await vi.waitFor(() => expect(h.$("#acct-signout")).not.toBeNull());
    const checked = h.panel.refresh();
    h.$<HTMLButtonElement>("#acct-signout")!.click();
    await vi.waitFor(() => expect(h.$("#acct-email")).not.toBeNull());
    await h.signIn("ada@example.org", "pw");
    await vi.waitFor(() => expect(h.$("#acct-signout")).not.toBeNull());
    release();
    await checked;
    expect(h.account.signedIn).toBe(true);
    expect(h.$(".acct-who")?.textContent).toBe("Ada · ada@example.org");
    expect(h.$("#sync-enable")).not.toBeNull();
  });

  it("shows a hostile name and error as text", async () => {
    const hostile = '<img src=x onerror="alert(1)">';
    const h = harness({
      answers: { "/api/auth/me": [200, { user: { email: "e@x.test", name: hostile } }] },
      token: "tok",
    });
    await h.panel.refresh();
    expect(h.$(".acct-who")!.textContent).toBe(`${hostile} · e@x.test`);
    expect(h.host.querySelector("img")).toBeNull();

    const bad = harness({ answers: { "/api/auth/login": [400, { error: hostile }] } });
    await bad.panel.refresh();
    await bad.signIn("a@b.c", "pw");
    await vi.waitFor(() => expect(bad.$("[role=alert]")).not.toBeNull());
    expect(bad.$("[role=alert]")!.textContent).toBe(hostile + ".");
    expect(bad.host.querySelector("img")).toBeNull();
  });
});

describe("formatSyncBytes", () => {
  it.each([
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1.0 KB"],
    [1536, "1.5 KB"],
    [1048575, "1024.0 KB"],
    [3145728, "3.00 MB"],
  ])("%i → %s", (n, shown) => {
    expect(formatSyncBytes(n)).toBe(shown);
  });
});

describe("the panel's sync part", { timeout: 30_000 }, () => {
  const signedIn = (
    sync: Record<string, Answer>,
    more: Partial<Parameters<typeof harness>[0]> = {},
  ) =>
    harness({
      ...more,
      token: "t",
      user: ADA,
      answers: { "/api/auth/me": [200, { user: ADA }], ...sync },
    });

  it("turns sync on with a confirmed passphrase, and off again keeping the server copies", async () => {
    const h = signedIn({
      "/api/sync/tm": [404, {}],
      "/api/sync/glossary": [404, {}],
      "/api/sync/history": [404, {}],
    });
    await h.panel.refresh();
    expect(h.text()).toContain("Off — nothing is synced.");
    h.$<HTMLButtonElement>("#sync-enable")!.click();
    await vi.waitFor(() => expect(h.$("#sync-pass")).not.toBeNull());
    const fill = (a: string, b: string) => {
      h.$<HTMLInputElement>("#sync-pass")!.value = a;
      h.$<HTMLInputElement>("#sync-pass")!.dispatchEvent(new Event("input"));
      h.$<HTMLInputElement>("#sync-pass2")!.value = b;
      h.$<HTMLFormElement>("#sync-pass")!.form!.dispatchEvent(
        new Event("submit", { cancelable: true }),
      );
    };
    fill("short", "short");
    await vi.waitFor(() => expect(h.text()).toContain("Too short — at least 8 characters."));
    fill("abcDEF12", "abcDEF13");
    await vi.waitFor(() => expect(h.text()).toContain("The passphrases do not match."));
    // A refused form keeps the passphrase; only the confirmation is typed again.
    expect(h.$<HTMLInputElement>("#sync-pass")!.value).toBe("abcDEF12");
    expect(h.$<HTMLInputElement>("#sync-pass2")!.value).toBe("");
    expect(h.$("#sync-strength")!.textContent).toBe("Strength: okay");
    h.$<HTMLInputElement>("#sync-pass")!.value = "abcDEF12";
    h.$<HTMLInputElement>("#sync-pass")!.dispatchEvent(new Event("input"));
    expect(h.$("#sync-strength")!.textContent).toBe("Strength: okay");
    // The first sync brings the account's work to this device.
    h.device.counts = { glossary: 3, history: 1 };
    fill("abcDEF12", "abcDEF12");
    await vi.waitFor(
      () => expect(h.text()).toContain("Sync is on — everything pushed or merged."),
      {
        timeout: 20_000,
      },
    );
    expect(h.text()).toContain(
      "On — syncs when this app comes to the front and after your changes.",
    );
    expect(h.engine.config?.ownerUserId).toBe("u1");
    expect(h.synced).toHaveBeenCalledTimes(1);
    expect(h.text()).toContain(
      "Signing out leaves your work on this device: 1 history entry and 3 glossary terms.",
    );

    h.$<HTMLButtonElement>("#sync-disable")!.click();
    await vi.waitFor(() =>
      expect(h.text()).toContain("Local data stays on this device either way."),
    );
    [...h.host.querySelectorAll("button")]
      .find((b) => b.textContent === "Disable, keep server copies")!
      .click();
    await vi.waitFor(() =>
      expect(h.text()).toContain(
        "Sync is off on this device. The encrypted server copies remain for your other devices.",
      ),
    );
    expect(h.engine.config).toBeNull();
    expect(h.text()).toContain("Off — nothing is synced.");

    // Cancel leaves a passphrase form without turning anything on.
    h.$<HTMLButtonElement>("#sync-enable")!.click();
    await vi.waitFor(() => expect(h.$("#sync-cancel")).not.toBeNull());
    h.$<HTMLButtonElement>("#sync-cancel")!.click();
    await vi.waitFor(() => expect(h.$("#sync-pass")).toBeNull());
    expect(h.text()).toContain("Off — nothing is synced.");

    // An opened form takes the focus; Cancel, or Escape wherever the focus went after a refused
    // passphrase drew the form anew, leaves it, and the focus goes back to what opened it.
    for (const leave of ["Cancel", "Escape"]) {
      h.$<HTMLButtonElement>("#sync-enable")!.focus();
      h.$<HTMLButtonElement>("#sync-enable")!.click();
      await vi.waitFor(() => expect(document.activeElement?.id).toBe("sync-pass"));
      h.$<HTMLInputElement>("#sync-pass")!.value = "short";
      h.$<HTMLFormElement>("#sync-pass")!.form!.dispatchEvent(
        new Event("submit", { cancelable: true }),
      );
      await vi.waitFor(() => expect(h.text()).toContain("Too short — at least 8 characters."));
      expect(document.activeElement?.id).toBe("sync-pass");
      (document.activeElement as HTMLElement).blur();
      if (leave === "Cancel") h.$<HTMLButtonElement>("#sync-cancel")!.click();
      else
        document.body.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
      await vi.waitFor(() => expect(h.$("#sync-pass")).toBeNull());
      await vi.waitFor(() => expect(document.activeElement?.id).toBe("sync-enable"));
    }
    // With no form open, Escape changes nothing.
    document.body.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
    expect(h.$("#sync-enable")).not.toBeNull();
  });

  it("asks for the current passphrase when the one this device holds no longer opens the copies", async () => {
    // Another device changed the passphrase: the copy is under a new salt and key.
    const salt = "AAECAwQFBgcICQoLDA0ODw==";
    const current = await deriveKey("the new passphrase", salt);
    const dataset = JSON.stringify({ format: 1, records: {}, tombstones: {} });
    const blob = { salt, version: 4, ...(await encryptText(current, dataset)) };
    const glossary: SyncAdapter = {
      name: "glossary",
      read: async () => ({}),
      upsert: async () => undefined,
      removeKey: async () => undefined,
      apply: async () => undefined,
    };
    const h = signedIn(
      { "/api/sync/tm": [404, {}], "/api/sync/glossary": [200, blob] },
      {
        adapters: [glossary],
        key: await deriveKey("the old passphrase", "MDEyMzQ1Njc4OWFiY2RlZg=="),
      },
    );
    h.engine.saveConfig({
      enabled: true,
      salt: "MDEyMzQ1Njc4OWFiY2RlZg==",
      status: {},
      ownerUserId: "u1",
    });
    await h.panel.refresh();
    expect(h.$("#sync-pass")).toBeNull();
    h.$<HTMLButtonElement>("#sync-now")!.click();
    const wrong = "wrong passphrase — this data was encrypted with a different passphrase";
    await vi.waitFor(() => expect(h.$('[role="alert"]')?.textContent).toBe(wrong), {
      timeout: 20_000,
    });
    expect(h.$("#sync-pass2")).toBeNull();
    expect(h.$("#sync-submit")!.textContent).toBe("Unlock & sync");

    h.$<HTMLInputElement>("#sync-pass")!.value = "the new passphrase";
    h.$<HTMLFormElement>("#sync-pass")!.form!.dispatchEvent(
      new Event("submit", { cancelable: true }),
    );
    await vi.waitFor(
      () => expect(h.$('[role="status"]')?.textContent).toBe("Unlocked and merged."),
      {
        timeout: 20_000,
      },
    );
    expect(h.engine.config?.salt).toBe(salt);
    expect(h.$("#sync-pass")).toBeNull();
    expect(h.synced).toHaveBeenCalledTimes(1);
  });

  it("turns sync on when only the history copy does not open, and says which", async () => {
    const salt = "AAECAwQFBgcICQoLDA0ODw==";
    const empty = JSON.stringify({ format: 1, records: {}, tombstones: {} });
    const right = await deriveKey("the passphrase", salt);
    const glossaryCopy = {
      salt,
      version: 2,
      ...(await encryptText(right, empty, undefined, blobBinding("glossary"))),
    };
    // Written under another key: it cannot be read with the one the passphrase gives.
    const other = await deriveKey("another passphrase", salt);
    const historyCopy = {
      salt,
      version: 5,
      ...(await encryptText(other, empty, undefined, blobBinding("history"))),
    };
    const store = (name: string): SyncAdapter => ({
      name,
      read: async () => ({}),
      upsert: async () => undefined,
      removeKey: async () => undefined,
      apply: async () => undefined,
    });
    const h = signedIn(
      {
        "/api/sync/tm": [404, {}],
        "/api/sync/glossary": [200, glossaryCopy],
        "/api/sync/history": [200, historyCopy],
      },
      { adapters: [store("glossary"), store("history")] },
    );
    await h.panel.refresh();
    h.$<HTMLButtonElement>("#sync-enable")!.click();
    await vi.waitFor(() => expect(h.$("#sync-pass")).not.toBeNull());
    h.$<HTMLInputElement>("#sync-pass")!.value = "the passphrase";
    h.$<HTMLInputElement>("#sync-pass2")!.value = "the passphrase";
    h.$<HTMLFormElement>("#sync-pass")!.form!.dispatchEvent(
      new Event("submit", { cancelable: true }),
    );
    await vi.waitFor(() => expect(h.$('[role="alert"]')).not.toBeNull(), { timeout: 20_000 });
    expect(h.$('[role="alert"]')!.textContent).toBe(
      "Sync is on, but the history copy on the server could not be read with this passphrase: it was written with another one, or it is damaged. Your glossary is synced; your history is not.",
    );
    expect(h.text()).not.toContain("wrong passphrase");
    expect(h.text()).toContain(
      "On — syncs when this app comes to the front and after your changes.",
    );
    expect(h.text()).toMatch(/Glossary: 0 records · \d+ B encrypted · last synced /);
    expect(h.text()).toContain("History: not synced yet");
    // Nothing to unlock: the passphrase is right.
    expect(h.$("#sync-pass")).toBeNull();
  });

  it("deletes this device's work at sign-out only once a sync under way has ended and what is pending is sent", async () => {
    // A sync at focus is reading the server's copy when the person signs out, deleting the
    // device's work. Cut off by the sign-out, it would not bring what it carries to the site;
    // were its records and its list of what this device has seen written after the deletion,
    // the next sync would take every record missing here for one deleted here.
    const salt = "AAECAwQFBgcICQoLDA0ODw==";
    const key = await deriveKey("the passphrase", salt);
    const copy = JSON.stringify({
      format: 1,
      records: { k1: { u: 1, v: { term: "ferry", translation: "transbordador" } } },
      tombstones: {},
    });
    const blob = {
      salt,
      version: 2,
      ...(await encryptText(key, copy, undefined, blobBinding("glossary"))),
    };
    const kept = new Map<string, unknown>();
    const glossary: SyncAdapter = {
      name: "glossary",
      read: async () => Object.fromEntries(kept) as Awaited<ReturnType<SyncAdapter["read"]>>,
      upsert: async (k, v) => void kept.set(k, v),
      removeKey: async (k) => void kept.delete(k),
      apply: async (put, remove) => {
        for (const [k, v] of put) kept.set(k, v);
        for (const k of remove) kept.delete(k);
      },
    };
    let answerCopy: (() => void) | undefined;
    const held = new Promise<void>((resolve) => (answerCopy = resolve));
    let reading = false;
    const h = signedIn(
      { "/api/sync/tm": [404, {}], "/api/sync/glossary": [200, blob] },
      {
        adapters: [glossary],
        key,
        hold: (path) => (path === "/api/sync/glossary" ? ((reading = true), held) : undefined),
        counts: { glossary: 1, history: 0 },
      },
    );
    h.engine.saveConfig({
      enabled: true,
      salt,
      status: {},
      ownerUserId: "u1",
      bound: ["glossary"],
    });
    h.device.clear = async () => {
      h.device.cleared++;
      kept.clear();
    };
    await h.panel.refresh();

    const sync = h.engine.syncAll().catch(() => null);
    await vi.waitFor(() => expect(reading).toBe(true));
    const box = h.$<HTMLInputElement>("#acct-delete")!;
    box.checked = true;
    box.dispatchEvent(new Event("change"));
    await vi.waitFor(() => expect(h.$<HTMLInputElement>("#acct-delete")?.checked).toBe(true));
    // A term added just now, which the change timer has not sent yet.
    kept.set("*|Zug", { term: "Zug", translation: "train", updatedAt: 5 });
    const putsBefore = h.requests().filter((r) => r.method === "PUT").length;
    h.$<HTMLButtonElement>("#acct-signout")!.click();
    await vi.waitFor(() => expect(h.$("#acct-signout")?.textContent).toBe("Signing out…"));
    // The session stays while the sync under way has not ended.
    expect(h.stored()).toBe("t");
    answerCopy!();
    await sync;
    await vi.waitFor(() => expect(h.$("#acct-email")).not.toBeNull());
    expect(h.stored()).toBeNull();
    // The term went to the site before the session ended.
    const sent = h.requests().filter((r) => r.method === "PUT");
    expect(sent.length).toBeGreaterThan(putsBefore);

    expect(h.device.cleared).toBe(1);
    expect([...kept.keys()]).toEqual([]);
    expect(localStorage.getItem("pelundra.sync.seen.glossary")).toBeNull();
  });

  it("asks before a sign-out that deletes the work when what is pending cannot be sent", async () => {
    const salt = "AAECAwQFBgcICQoLDA0ODw==";
    const key = await deriveKey("the passphrase", salt);
    const kept = new Map<string, unknown>([["*|Zug", { term: "Zug", translation: "train" }]]);
    const glossary: SyncAdapter = {
      name: "glossary",
      read: async () =>
        Object.fromEntries([...kept].map(([k, v]) => [k, { u: 5, v }])) as Awaited<
          ReturnType<SyncAdapter["read"]>
        >,
      upsert: async () => undefined,
      removeKey: async () => undefined,
      apply: async () => undefined,
    };
    const h = signedIn(
      { "/api/sync/tm": [404, {}], "/api/sync/glossary": [500, { error: "internal error" }] },
      { adapters: [glossary], key, counts: { glossary: 1, history: 0 } },
    );
    h.engine.saveConfig({ enabled: true, salt, status: {}, ownerUserId: "u1" });
    h.device.clear = async () => {
      h.device.cleared++;
      kept.clear();
    };
    await h.panel.refresh();
    const tick = () => {
      const box = h.$<HTMLInputElement>("#acct-delete")!;
      box.checked = true;
      box.dispatchEvent(new Event("change"));
    };
    tick();
    await vi.waitFor(() => expect(h.$<HTMLInputElement>("#acct-delete")?.checked).toBe(true));
    const question =
      "Your latest changes could not be sent before signing out: The site is not answering right now. Your work stays on this device; try again in a few minutes. Sign out anyway? What was not sent is then deleted from this device and lost.";

    // Cancel keeps the session and the work.
    h.$<HTMLButtonElement>("#acct-signout")!.click();
    await vi.waitFor(() => expect(h.$("#acct-unsent")?.textContent).toBe(question));
    expect(h.$("#acct-unsent")!.getAttribute("role")).toBe("alert");
    h.$<HTMLButtonElement>("#acct-signout-cancel")!.click();
    await vi.waitFor(() => expect(h.$("#acct-unsent")).toBeNull());
    expect(h.stored()).toBe("t");
    expect(h.device.cleared).toBe(0);

    // Asked again, the person signs out anyway: the work goes.
    h.$<HTMLButtonElement>("#acct-signout")!.click();
    await vi.waitFor(() => expect(h.$("#acct-signout-anyway")).not.toBeNull());
    h.$<HTMLButtonElement>("#acct-signout-anyway")!.click();
    await vi.waitFor(() => expect(h.$("#acct-email")).not.toBeNull());
    expect(h.stored()).toBeNull();
    expect(h.device.cleared).toBe(1);
  });

  it("keeps the latest drawing when an earlier one finishes after it", async () => {
    const salt = "AAECAwQFBgcICQoLDA0ODw==";
    let hold: Promise<void> | undefined;
    let held = false;
    const h = signedIn(
      { "/api/sync/tm": [404, {}] },
      {
        key: await deriveKey("the passphrase", salt),
        holdKey: () => {
          if (hold) held = true;
          return hold;
        },
        counts: { glossary: 1, history: 0 },
      },
    );
    h.engine.saveConfig({ enabled: true, salt, status: {}, ownerUserId: "u1" });
    await h.panel.refresh();
    expect(h.$<HTMLInputElement>("#acct-delete")!.checked).toBe(false);

    // The panel is drawn again (Settings shown) and reads the key slowly; meanwhile the person
    // ticks the box, and that drawing, with the box ticked, finishes first.
    let answerKey: () => void = () => undefined;
    hold = new Promise<void>((resolve) => (answerKey = resolve));
    const shown = h.panel.refresh();
    await vi.waitFor(() => expect(held).toBe(true));
    hold = undefined;
    const box = h.$<HTMLInputElement>("#acct-delete")!;
    box.checked = true;
    box.dispatchEvent(new Event("change"));
    await vi.waitFor(() => expect(h.$<HTMLInputElement>("#acct-delete")?.checked).toBe(true));
    answerKey();
    await shown;
    expect(h.$<HTMLInputElement>("#acct-delete")!.checked).toBe(true);
    expect(h.text()).toContain("this cannot be undone unless it is synced.");
  });

  it("stays locked with the wrong passphrase's message when unlocking fails", async () => {
    const salt = "AAECAwQFBgcICQoLDA0ODw==";
    const other = await deriveKey("somebody else's passphrase", salt);
    const blob = { salt, version: 3, ...(await encryptText(other, "{}")) };
    const h = signedIn({ "/api/sync/tm": [404, {}], "/api/sync/glossary": [200, blob] });
    h.engine.saveConfig({ enabled: true, salt, status: {}, ownerUserId: "u1" });
    await h.panel.refresh();
    expect(h.text()).toContain(
      "Enabled, but this device does not hold the key — enter your sync passphrase to unlock and merge.",
    );
    expect(h.$("#sync-pass2")).toBeNull();
    h.$<HTMLInputElement>("#sync-pass")!.value = "my passphrase";
    h.$<HTMLFormElement>("#sync-pass")!.form!.dispatchEvent(
      new Event("submit", { cancelable: true }),
    );
    await vi.waitFor(
      () =>
        expect(h.$('[role="alert"]')?.textContent).toBe(
          "wrong passphrase — this data was encrypted with a different passphrase",
        ),
      { timeout: 20_000 },
    );
    expect(h.text()).toContain("does not hold the key");
    expect(h.synced).not.toHaveBeenCalled();
  });
});
