// @vitest-environment happy-dom
import { describe, expect, it, vi } from "vitest";
import { AccountClient, USER_KEY } from "./client";
import { SyncEngine } from "./sync/engine";
import { mountAccountPanel, formatSyncBytes, type DeviceCounts } from "./panel";
import type { TokenBridge } from "./tokens";

type Answer = [number, unknown] | string;

function harness(opts: {
  answers: Record<string, Answer>;
  token?: string | null;
  user?: unknown;
  counts?: DeviceCounts;
}) {
  localStorage.clear();
  if (opts.user) localStorage.setItem(USER_KEY, JSON.stringify(opts.user));
  const fetchFn = (async (input: RequestInfo | URL) => {
    const answer = opts.answers[new URL(String(input)).pathname];
    if (answer === undefined || typeof answer === "string") throw answer ?? "network: no answer";
    return new Response(JSON.stringify(answer[1]), { status: answer[0] });
  }) as typeof fetch;
  let stored = opts.token ?? null;
  const tokens: TokenBridge = {
    load: async () => stored,
    save: async (t) => void (stored = t),
    clear: async () => void (stored = null),
  };
  const account = new AccountClient(
    "https://site.test",
    fetchFn,
    localStorage,
    "desktop-linux",
    tokens,
    stored,
  );
  const engine = new SyncEngine({
    adapters: [],
    keys: {
      load: async () => null,
      store: async () => undefined,
      loadPrevious: async () => null,
      storePrevious: async () => undefined,
      clear: async () => undefined,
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
  const panel = mountAccountPanel(host, undefined, {
    services: async () => ({ account, engine }),
    device,
    storage: localStorage,
    openExternal: async (url) => void opened.push(url),
  });
  const $ = <T extends HTMLElement>(sel: string) => host.querySelector<T>(sel);
  const text = () => host.textContent ?? "";
  const signIn = async (email: string, password: string) => {
    $<HTMLInputElement>("#acct-email")!.value = email;
    $<HTMLInputElement>("#acct-password")!.value = password;
    $<HTMLFormElement>("form")!.dispatchEvent(new Event("submit", { cancelable: true }));
  };
  return { host, panel, account, device, opened, $, text, signIn, stored: () => stored };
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

    h.$<HTMLButtonElement>("#acct-signup")!.click();
    expect(h.opened).toEqual(["https://site.test/signup"]);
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
