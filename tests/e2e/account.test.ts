// Signing in and out through the "Account & sync" panel of Settings against the stand-in of the
// maker's site, with the session token kept by a real Secret Service (gnome-keyring on the
// app's own session bus) and, without one, in the private token file.
import { execFile, spawn, type ChildProcess } from "node:child_process";
import { promisify } from "node:util";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startSiteStub, type SiteStub } from "../support/site/stub";
import {
  lockLoginKeyring,
  startBus,
  waitForBusName,
  windowGeometry,
  type Bus,
} from "./desktop-session";
import { removeHome, startApp, type AppHandle } from "./harness";
import { clickOnScreen } from "./page-files";
import { windowsTitled } from "./screen";
import { standInEngine } from "./stand-in";
import { until } from "./wait";

const run = promisify(execFile);
const ADA = { id: "u1", email: "ada@example.org", name: "Ada Lovelace", password: "correct horse" };
// The page reads this key only while WebDriver drives it; the native proxy is pointed at the
// same origin by PELUNDRA_ORIGIN.
const ORIGIN_KEY = "pelundra.automation.siteOrigin";

async function openSettingsOn(app: AppHandle, origin: string): Promise<void> {
  await app.waitFor(`return document.getElementById("main-ui").classList.contains("visible")`);
  await app.execute(`localStorage.setItem(arguments[0], arguments[1])`, ORIGIN_KEY, origin);
  await app.click("#tab-settings");
  await app.waitFor(`return document.querySelector("#set-account .set-h")`);
  await app.execute(`document.getElementById("set-account-h").scrollIntoView()`);
}

const localStorageText = `return JSON.stringify(Object.fromEntries(
  Array.from({ length: localStorage.length }, (_, i) => localStorage.key(i)).map((k) => [k, localStorage.getItem(k)])))`;

async function signIn(app: AppHandle, password: string): Promise<void> {
  await app.type("#acct-email", ADA.email);
  await app.type("#acct-password", password);
  await app.click("#acct-signin");
}

/** The first shown window of that title on the display, once there is one. */
async function windowNamed(title: string, timeoutMs = 20_000): Promise<string> {
  let id: string | undefined;
  if (!(await until(async () => (id = (await windowsTitled(title))[0]) !== undefined, timeoutMs))) {
    throw new Error(`no window "${title}" was shown`);
  }
  return id!;
}

/** The bearer token the site saw on its last request to a path. */
function lastToken(stub: SiteStub, path: string): string | undefined {
  const r = stub.requests.filter((q) => q.path === path).at(-1);
  return /^Bearer (.+)$/.exec(r?.headers.authorization ?? "")?.[1];
}

describe("the account panel with a keyring", () => {
  const engine = standInEngine();
  const home = mkdtempSync(join(tmpdir(), "pelundra-account-"));
  let stub: SiteStub;
  let bus: Bus;
  let keyring: ChildProcess;
  let app: AppHandle;
  const launch = async () => {
    app = await startApp({ home, bus, env: { ...engine.env, PELUNDRA_ORIGIN: stub.origin } });
  };

  // The login keyring, unlocked with the password on standard input (made so the first time),
  // as a desktop login does.
  const startKeyring = async () => {
    const runtime = join(home, "run");
    mkdirSync(runtime, { mode: 0o700, recursive: true });
    keyring = spawn("gnome-keyring-daemon", ["--foreground", "--unlock", "--components=secrets"], {
      env: {
        ...process.env,
        HOME: home,
        XDG_DATA_HOME: join(home, ".local/share"),
        XDG_RUNTIME_DIR: runtime,
        DBUS_SESSION_BUS_ADDRESS: bus.address,
      },
      stdio: ["pipe", "ignore", "ignore"],
    });
    keyring.stdin?.end("keyring-password");
    await waitForBusName(bus, "org.freedesktop.secrets");
  };

  beforeAll(async () => {
    stub = await startSiteStub([ADA]);
    bus = await startBus();
    await startKeyring();
    await launch();
  });
  afterAll(async () => {
    await app?.quit();
    keyring?.kill();
    bus?.stop();
    await stub?.close();
    engine.remove();
    removeHome(home);
  });

  it("refuses a wrong password in words", async () => {
    await openSettingsOn(app, stub.origin);
    expect(await app.text("#set-account")).toContain("Sync needs an account — sign in above.");
    await signIn(app, "wrong password");
    const alert = await app.waitFor<string>(
      `return document.querySelector("#set-account [role=alert]")?.textContent`,
    );
    expect(alert).toBe(
      "That email and password do not match. Check both, or reset your password below.",
    );
    // The e-mail stays for the next try; only the password is gone.
    expect(await app.execute(`return document.getElementById("acct-email").value`)).toBe(ADA.email);
    expect(await app.execute(`return document.getElementById("acct-password").value`)).toBe("");
    await app.execute(`document.getElementById("set-account-h").scrollIntoView()`);
    await app.screenshot("account-signin-refused");
  });

  it("signs in: the session goes to the keyring, never to local storage", async () => {
    // The e-mail kept from the refused try; the person types only the password again.
    await app.type("#acct-password", ADA.password);
    await app.click("#acct-signin");
    const who = await app.waitFor<string>(
      `return document.querySelector("#set-account .acct-who")?.textContent`,
    );
    expect(who).toBe("Ada Lovelace · ada@example.org");
    const login = stub.requests.find(
      (r) => r.path === "/api/auth/login" && r.body.includes("horse"),
    );
    expect(login?.headers["x-pelundra-client"]).toBe("desktop-linux");
    expect(login?.headers["user-agent"]).toMatch(/^pelundra-desktop\/0\.1\.0 /);
    const [token] = [...stub.sessions.keys()];
    expect(token).toBeTruthy();
    const storage = await app.execute<string>(localStorageText);
    expect(storage).not.toContain(token!);
    expect(JSON.parse(storage)["pelundra.account.user"]).toContain("ada@example.org");
    // Not in the fallback file either: the keyring holds it.
    expect(existsSync(join(home, ".pelundra", "secrets", "account-token"))).toBe(false);
    await app.execute(`document.getElementById("set-account-h").scrollIntoView()`);
    await app.screenshot("account-signed-in");

    // The next launch is still signed in, with the same session read from the keyring.
    await app.quit();
    await launch();
    await openSettingsOn(app, stub.origin);
    await app.waitFor(`return document.querySelector("#set-account .acct-who")`);
    expect(lastToken(stub, "/api/auth/me")).toBe(token);
  });

  it("signs out: the site ends the session and the device forgets it", async () => {
    const token = lastToken(stub, "/api/auth/me");
    await app.click("#acct-signout");
    await app.waitFor(`return document.getElementById("acct-email")`);
    expect(lastToken(stub, "/api/auth/logout")).toBe(token);
    expect(stub.sessions.size).toBe(0);
    const storage = JSON.parse(await app.execute<string>(localStorageText));
    expect(storage["pelundra.account.user"]).toBeUndefined();
    await app.execute(`document.getElementById("set-account-h").scrollIntoView()`);
    await app.screenshot("account-signed-out");

    await app.quit();
    await launch();
    await openSettingsOn(app, stub.origin);
    const before = stub.requests.length;
    await app.waitFor(`return document.getElementById("acct-email")`);
    // Nothing to check with the site: no session is left on this device.
    expect(stub.requests.slice(before).filter((r) => r.path === "/api/auth/me")).toEqual([]);
  });

  it("signs out for good while the keyring is locked, even with the site out of reach", async () => {
    await signIn(app, ADA.password);
    await app.waitFor(`return document.querySelector("#set-account .acct-who")`);
    const [token] = [...stub.sessions.keys()];
    await lockLoginKeyring(bus);
    // Offline: the site cannot end the session, so the token would still be good.
    const port = Number(new URL(stub.origin).port);
    await stub.close();
    await app.click("#acct-signout");
    // The keyring asks for its password to unlock; the person does not give it.
    const prompt = await windowNamed("Unlock Login Keyring");
    await run("xdotool", ["windowfocus", "--sync", prompt]);
    await run("xdotool", ["key", "Escape"]);
    const note = await app.waitFor<string>(
      `return document.getElementById("acct-email") &&
         document.querySelector("#set-account [role=status]")?.textContent`,
    );
    expect(note).toBe(
      "This app no longer uses your session, but could not remove it from the keyring, which may be locked. It is removed the next time this app finds the keyring open.",
    );
    await app.execute(`document.getElementById("set-account-h").scrollIntoView()`);
    await app.screenshot("account-signed-out-keyring-locked");
    await app.quit();

    // The next login unlocks the keyring; the site is back.
    const stopped = new Promise((r) => keyring.once("exit", r));
    keyring.kill();
    await stopped;
    await startKeyring();
    stub = await startSiteStub([ADA], port);
    await launch();
    await openSettingsOn(app, stub.origin);
    await app.waitFor(`return document.getElementById("acct-email")`);
    expect(await app.text("#set-account")).not.toContain(ADA.email);
    // What the credential store hands the page now: nothing, and the keyring's copy is gone.
    const held = await app.executeAsync<{ ok?: unknown; err?: unknown }>(
      `const done = arguments[arguments.length - 1];
       window.__pelundra.invoke("account_token_get", {}).then((ok) => done({ ok }), (err) => done({ err }));`,
    );
    expect(held).toEqual({ ok: null });
    expect(stub.requests.filter((r) => r.headers.authorization === `Bearer ${token}`)).toEqual([]);
  });
});

describe("the account panel without a keyring", () => {
  const engine = standInEngine();
  const home = mkdtempSync(join(tmpdir(), "pelundra-account-file-"));
  let stub: SiteStub;
  let app: AppHandle;

  beforeAll(async () => {
    stub = await startSiteStub([ADA]);
    app = await startApp({
      home,
      env: { ...engine.env, PELUNDRA_ORIGIN: stub.origin, PELUNDRA_CREDENTIAL_STORE: "file" },
    });
  });
  afterAll(async () => {
    await app?.quit();
    await stub?.close();
    engine.remove();
    removeHome(home);
  });

  it("keeps the session in a file only its owner can read, and removes it at sign-out", async () => {
    await openSettingsOn(app, stub.origin);
    await signIn(app, ADA.password);
    await app.waitFor(`return document.querySelector("#set-account .acct-who")`);
    const [token] = [...stub.sessions.keys()];
    const file = join(home, ".pelundra", "secrets", "account-token");
    expect(readFileSync(file, "utf8")).toBe(token);
    expect(statSync(file).mode & 0o777).toBe(0o600);
    expect(statSync(join(home, ".pelundra", "secrets")).mode & 0o777).toBe(0o700);
    expect(await app.execute<string>(localStorageText)).not.toContain(token!);

    await app.click("#acct-signout");
    await app.waitFor(`return document.getElementById("acct-email")`);
    expect(existsSync(file)).toBe(false);
  });
});

describe("signing in while the site cannot be reached", () => {
  const engine = standInEngine();
  const home = mkdtempSync(join(tmpdir(), "pelundra-account-offline-"));
  let origin: string;
  let stub: SiteStub | undefined;
  let app: AppHandle;

  beforeAll(async () => {
    // Where the site was: nothing answers there until the test opens it again.
    const gone = await startSiteStub([ADA]);
    origin = gone.origin;
    await gone.close();
    app = await startApp({
      home,
      env: { ...engine.env, PELUNDRA_ORIGIN: origin, PELUNDRA_CREDENTIAL_STORE: "file" },
    });
  });
  afterAll(async () => {
    await app?.quit();
    await stub?.close();
    engine.remove();
    removeHome(home);
  });

  it("says so beside the form in words, keeps what was typed, and signs in once it is back", async () => {
    await openSettingsOn(app, origin);
    await signIn(app, ADA.password);
    const alert = await app.waitFor<string>(
      `return document.querySelector("#set-account [role=alert]")?.textContent`,
    );
    expect(alert).toBe("Can't reach the account service. Check the connection and try again.");
    // Next to the form it is about, and in sight.
    expect(
      await app.execute(`const a = document.querySelector("#set-account [role=alert]");
        const r = a.getBoundingClientRect();
        return { next: a.previousElementSibling === document.querySelector("#set-account form"),
                 inView: r.top >= 0 && r.bottom <= innerHeight };`),
    ).toEqual({ next: true, inView: true });
    expect(await app.execute(`return document.getElementById("acct-email").value`)).toBe(ADA.email);
    expect(await app.execute(`return document.getElementById("acct-password").value`)).toBe(
      ADA.password,
    );
    await app.screenshot("account-signin-unreachable");

    // The site is back: one more press of the button, nothing typed again.
    stub = await startSiteStub([ADA], Number(new URL(origin).port));
    await app.click("#acct-signin");
    const who = await app.waitFor<string>(
      `return document.querySelector("#set-account .acct-who")?.textContent`,
    );
    expect(who).toBe("Ada Lovelace · ada@example.org");
    expect(stub.requests.filter((r) => r.path === "/api/auth/login")).toHaveLength(1);
  });
});

/** True when the element is wholly on screen and nothing covers it: a person can read it. */
const SEEN = `const node = document.querySelector(arguments[0]);
  if (!node) return false;
  const r = node.getBoundingClientRect();
  const x = r.left + Math.min(8, r.width / 2);
  const at = (y) => { const e = document.elementFromPoint(x, y); return !!e && node.contains(e); };
  return r.height > 0 && r.top >= 0 && r.bottom <= innerHeight && at(r.top + 2) && at(r.bottom - 2);`;

/** Turns the mouse wheel over the window, as a person scrolls, until the element is in sight. */
async function scrollUntilSeen(app: AppHandle, selector: string): Promise<void> {
  const win = await windowGeometry(app.pid);
  const x = String(win.x + Math.round(win.width / 2));
  const y = String(win.y + Math.round(win.height / 2));
  for (let turns = 0; !(await app.execute<boolean>(SEEN, selector)); turns++) {
    if (turns > 60) throw new Error(`${selector} never came into sight`);
    await run("xdotool", ["mousemove", x, y, "click", "5"]);
  }
}

/** The stored session as the next run finds it: the token in the credential store, the user. */
async function storedSession(app: AppHandle): Promise<{ token: unknown; user: unknown }> {
  await app.waitFor(`return document.getElementById("main-ui").classList.contains("visible")`);
  return app.executeAsync(
    `const done = arguments[arguments.length - 1];
     window.__pelundra.invoke("account_token_get", {}).then(
       (token) => done({ token, user: localStorage.getItem("pelundra.account.user") }),
       (err) => done({ token: "error: " + err, user: null }));`,
  );
}

describe("the account check when the site answers badly", () => {
  const engine = standInEngine();
  const home = mkdtempSync(join(tmpdir(), "pelundra-account-check-"));
  let stub: SiteStub;
  let app: AppHandle | undefined;
  const launch = async () => {
    app = await startApp({
      home,
      env: { ...engine.env, PELUNDRA_ORIGIN: stub.origin, PELUNDRA_CREDENTIAL_STORE: "file" },
    });
    return app;
  };
  const restart = async () => {
    await app?.quit();
    return launch();
  };

  beforeAll(async () => {
    stub = await startSiteStub([ADA]);
    await launch();
  });
  afterAll(async () => {
    await app?.quit();
    await stub?.close();
    engine.remove();
    removeHome(home);
  });

  // Only the site can end a session: an answer that says nothing about it (a server error, a
  // captive portal's redirect, a maintenance page, an empty or an outsized body) leaves it alone.
  it.each([
    { answer: "a server error", me: "server-error", ended: false },
    { answer: "a redirect to another origin", me: "away", ended: false },
    { answer: "a maintenance page", me: "html", ended: false },
    { answer: "an empty body", me: "blank", ended: false },
    { answer: "an answer of 400 MB", me: "huge", ended: false },
    { answer: "401, the session has ended", me: "unauthorized", ended: true },
    { answer: "JSON without a user", me: "empty", ended: true },
  ] as const)("$answer", async ({ me, ended }) => {
    stub.modes.me = "ok";
    let a = app!;
    await openSettingsOn(a, stub.origin);
    if (await a.execute(`return document.getElementById("acct-email") !== null`)) {
      await signIn(a, ADA.password);
    }
    await a.waitFor(`return document.querySelector("#set-account .acct-who")`);
    const session = (await storedSession(a)).token;
    expect(session).toBeTruthy();

    if (me === "unauthorized") stub.sessions.clear();
    else stub.modes.me = me;
    a = await restart();
    const asked = stub.requests.length;
    await openSettingsOn(a, stub.origin);
    if (ended) {
      await a.waitFor(`return document.getElementById("acct-email")`);
      expect(await a.text("#set-account")).not.toContain(ADA.email);
      expect(await a.execute(`return document.getElementById("acct-unchecked")`)).toBeNull();
    } else {
      const note = await a.waitFor<string>(
        `return document.getElementById("acct-unchecked")?.textContent`,
      );
      expect(note).toBe(
        "Your account could not be checked with the site just now, so this device stays signed in. Settings checks again the next time it opens.",
      );
      expect(await a.text("#set-account .acct-who")).toBe("Ada Lovelace · ada@example.org");
      expect(await a.execute(`return document.getElementById("acct-email")`)).toBeNull();
    }
    expect(stub.requests.slice(asked).some((r) => r.path === "/api/auth/me")).toBe(true);
    await a.execute(`document.getElementById("set-account-h").scrollIntoView()`);
    await a.screenshot(`account-check-${me}`);

    // The next start holds what the check left: the session, unless its JSON had no user.
    stub.modes.me = "ok";
    a = await restart();
    const stored = await storedSession(a);
    if (me === "empty") {
      expect(stored).toEqual({ token: null, user: null });
    } else {
      expect(stored.token).toBe(session);
      expect(JSON.parse(String(stored.user))).toMatchObject({ email: ADA.email });
    }
  });
});

describe("signing in at the window's sizes, with real keys", () => {
  const engine = standInEngine();
  const home = mkdtempSync(join(tmpdir(), "pelundra-account-keys-"));
  let stub: SiteStub;
  let app: AppHandle;

  beforeAll(async () => {
    stub = await startSiteStub([ADA]);
    app = await startApp({
      home,
      env: {
        ...engine.env,
        PELUNDRA_ORIGIN: stub.origin,
        PELUNDRA_CREDENTIAL_STORE: "file",
        // A desktop without a browser: the system's xdg-open has nothing that opens a link.
        BROWSER: "false",
        PELUNDRA_CONSOLE: "1",
      },
    });
    await app.waitFor(`return document.getElementById("main-ui").classList.contains("visible")`);
    await app.execute(`localStorage.setItem(arguments[0], arguments[1])`, ORIGIN_KEY, stub.origin);
  });
  afterAll(async () => {
    await app?.quit();
    await stub?.close();
    engine.remove();
    removeHome(home);
  });

  it.each([
    { width: 980, height: 680 },
    { width: 640, height: 480 },
  ])(
    "shows a refused sign-in's reason beside the form at $width × $height, the focus kept",
    async ({ width, height }) => {
      await app.setWindowRect(width, height);
      await app.waitFor(`return innerWidth <= ${width} && innerHeight <= ${height}`);
      await clickOnScreen(app, "#tab-settings");
      await app.waitFor(`return document.getElementById("acct-password")`);
      await scrollUntilSeen(app, "#acct-password");
      await clickOnScreen(app, "#acct-email");
      await run("xdotool", ["type", "--delay", "20", ADA.email]);
      await run("xdotool", ["key", "Tab"]);
      await run("xdotool", ["type", "--delay", "20", "wrong password"]);
      await run("xdotool", ["key", "Return"]);
      const alert = await app.waitFor<string>(
        `return document.querySelector("#set-account [role=alert]")?.textContent`,
      );
      expect(alert).toBe(
        "That email and password do not match. Check both, or reset your password below.",
      );
      await app.waitFor(`return !document.getElementById("acct-signin").disabled`);
      await app.screenshot(`account-signin-refused-${width}x${height}`);
      expect(await app.execute<boolean>(SEEN, "#set-account [role=alert]")).toBe(true);
      expect(await app.execute<boolean>(SEEN, "#acct-password")).toBe(true);
      expect(await app.execute(`return document.activeElement.id`)).toBe("acct-password");
      // The keys still go to the form: the right password and Enter sign in.
      await run("xdotool", ["type", "--delay", "20", ADA.password]);
      await run("xdotool", ["key", "Return"]);
      await app.waitFor(`return document.querySelector("#set-account .acct-who")`);
      await app.click("#acct-signout");
      await app.waitFor(`return document.getElementById("acct-email")`);
      await clickOnScreen(app, "#tab-translate");
    },
  );
});

describe("links out of the app on a desktop without a browser", () => {
  const engine = standInEngine();
  let app: AppHandle;

  beforeAll(async () => {
    app = await startApp({
      env: {
        ...engine.env,
        PELUNDRA_CREDENTIAL_STORE: "file",
        // The system's xdg-open, with nothing it can hand a link to.
        BROWSER: "false",
        PELUNDRA_CONSOLE: "1",
      },
    });
    await app.waitFor(`return document.getElementById("main-ui").classList.contains("visible")`);
  });
  afterAll(async () => {
    await app?.dispose();
    engine.remove();
  });

  it("say so, with the address to copy: “Create an account” and the help links", async () => {
    await clickOnScreen(app, "#tab-settings");
    const help = await app.execute<string>(
      `return document.querySelector("#set-help .set-help__link").dataset.url`,
    );
    const site = new URL(help).origin;

    await scrollUntilSeen(app, "#acct-signup");
    await clickOnScreen(app, "#acct-signup");
    const note = await app.waitFor<string>(
      `return document.getElementById("acct-unopened")?.textContent`,
    );
    expect(note).toBe(
      "No browser opened the page. Its address is below, to copy into your browser.",
    );
    expect(await app.execute(`return document.getElementById("acct-unopened-address").value`)).toBe(
      site + "/signup",
    );
    expect(await app.execute<boolean>(SEEN, "#acct-unopened")).toBe(true);
    expect(await app.execute(`return document.activeElement.id`)).toBe("acct-signup");
    await app.screenshot("account-signup-no-browser");
    // The opener's own word stays in the log.
    await expect
      .poll(() => app.driverOutput(), { timeout: 20_000 })
      .toMatch(/\[account\] the sign-up page did not open: xdg-open ended with exit status 3/);

    const link = "#set-help li:nth-child(2) .set-help__link";
    await scrollUntilSeen(app, link);
    await clickOnScreen(app, link);
    await app.waitFor(`return document.getElementById("set-help-unopened")`);
    expect(await app.text("#set-help-unopened")).toContain("No browser opened the page.");
    expect(
      await app.execute(`return document.getElementById("set-help-unopened-address").value`),
    ).toBe(site + "/docs/troubleshooting");
    expect(await app.execute<boolean>(SEEN, "#set-help-unopened")).toBe(true);
    await app.screenshot("settings-help-no-browser");
  });
});
