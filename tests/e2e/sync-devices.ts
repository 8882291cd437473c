// Two or more copies of the real application as devices of one account on the stand-in of the
// maker's site, each with its own home and session bus, driven through the interface only: the
// steps the sync tests share.
import { execFile } from "node:child_process";
import { createCipheriv, createDecipheriv, pbkdf2Sync, randomBytes } from "node:crypto";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { promisify } from "node:util";
import { expect } from "vitest";
import type { LoggedRequest, SiteStub, StubBlob } from "../support/site/stub";
import { Keys, startApp, type AppHandle } from "./harness";

export const ADA = {
  id: "u1",
  email: "ada@example.org",
  name: "Ada Lovelace",
  password: "correct horse",
};
export const BOB = { id: "u2", email: "bob@example.org", name: "Bob", password: "battery staple" };
export const PASSPHRASE = "Plum-Orchard-2026";
const run = promisify(execFile);
const ORIGIN_KEY = "pelundra.automation.siteOrigin";
export const SYNC_MS = 60_000;

export const mainShown = `return document.getElementById("main-ui").classList.contains("visible")`;
export const idle = `return !document.getElementById("translate").disabled`;
export const panelStatus = `return document.querySelector("#set-account [role=status]")?.textContent`;
export const panelAlert = `return document.querySelector("#set-account [role=alert]")?.textContent`;
export const glossaryTerms = `return [...document.querySelectorAll("#gls-list .gls-row")]
  .map((li) => li.firstElementChild.textContent);`;

/** What the site holds for one dataset, decrypted with the passphrase as a device would. */
export function openBlob(stub: SiteStub, dataset: string, passphrase = PASSPHRASE): string {
  const blob = stub.blobs.get(ADA.id)?.get(dataset);
  if (!blob) throw new Error(`the site holds no ${dataset}`);
  const key = pbkdf2Sync(passphrase, Buffer.from(blob.salt, "base64"), 310_000, 32, "sha256");
  const sealed = Buffer.from(blob.ciphertext, "base64");
  const decipher = createDecipheriv("aes-256-gcm", key, Buffer.from(blob.iv, "base64"));
  // Every copy is bound to its dataset: it opens only as that dataset's.
  decipher.setAAD(Buffer.from(`pelundra-sync/2/${dataset}`));
  decipher.setAuthTag(sealed.subarray(sealed.length - 16));
  return Buffer.concat([decipher.update(sealed.subarray(0, -16)), decipher.final()]).toString();
}

/**
 * Shows Settings once its account panel has settled. Opening Settings checks the account and
 * counts the work on this device, then draws the panel again: with the sign-out note under the
 * account, and with a note that the account could not be checked above the controls when the
 * site gave no answer (without it when it did). Either moves the controls: a click before that
 * drawing lands beside its button. On a device signed in and holding work, the panel is used
 * once the sign-out note is there; given the site, once it shows how the check went.
 */
export async function openSettings(app: AppHandle, stub?: SiteStub): Promise<void> {
  await app.click("#tab-settings");
  await app.waitFor(`return document.querySelector("#set-account .set-h")`);
  const signedIn = await app.execute<boolean>(
    `return !!document.querySelector("#set-account .acct-who")`,
  );
  if (signedIn && (await historyCount(app)) + (await glossaryCount(app)) > 0) {
    await app.waitFor(`return document.getElementById("acct-delete")`, SYNC_MS);
  }
  await app.execute(`document.getElementById("set-account-h").scrollIntoView()`);
  if (!stub || !signedIn) return;
  const unanswered =
    stub.offline.has(sessionToken(app)) || !["ok", "empty"].includes(stub.modes.me);
  await app.waitFor(
    `return !!document.getElementById("acct-unchecked") === arguments[0]`,
    SYNC_MS,
    unanswered,
  );
}

export async function signIn(app: AppHandle, user: typeof ADA = ADA): Promise<void> {
  await openSettings(app);
  await app.type("#acct-email", user.email);
  await app.type("#acct-password", user.password);
  await app.click("#acct-signin");
  await app.waitFor(`return document.querySelector("#set-account .acct-who")`, 20_000);
}

/** Replaces what a field holds, as a person selecting all and typing over it. */
export async function fill(app: AppHandle, selector: string, text: string): Promise<void> {
  await app.click(selector);
  await app.press(Keys.Control, "a");
  await app.press(Keys.Backspace);
  await app.type(selector, text);
}

/**
 * Submits the panel's passphrase form (the confirmation too, when it has one) and answers what
 * the panel said.
 */
export async function submitPassphrase(
  stub: SiteStub,
  app: AppHandle,
  passphrase: string,
): Promise<string> {
  await fill(app, "#sync-pass", passphrase);
  if (await app.execute(`return !!document.getElementById("sync-pass2")`)) {
    await fill(app, "#sync-pass2", passphrase);
  }
  const puts = stub.requests.filter((r) => r.method === "PUT").length;
  const sent = sentBy(stub, app).length;
  await app.click("#sync-submit");
  // The panel shows its busy state before the first request; see syncNow.
  await until(() => sentBy(stub, app).length > sent, "the passphrase check to reach the site");
  const said = await app.waitFor<string>(
    `const b = document.getElementById("sync-submit");
     return !(b && b.disabled) && ((() => { ${panelStatus} })() || (() => { ${panelAlert} })())`,
    SYNC_MS,
  );
  if (!/^(Sync is on|Unlocked)/.test(said)) {
    // A refused passphrase leaves the site's copies as they were.
    expect(stub.requests.filter((r) => r.method === "PUT").length).toBe(puts);
  }
  return said;
}

/** Turns sync on with a passphrase; answers what the panel said. */
export async function turnSyncOn(
  stub: SiteStub,
  app: AppHandle,
  passphrase: string,
): Promise<string> {
  if (await app.execute(`return !document.getElementById("sync-pass")`)) {
    await app.click("#sync-enable");
  }
  return submitPassphrase(stub, app, passphrase);
}

/** Unlocks with a passphrase in the form without confirmation. */
export async function unlock(stub: SiteStub, app: AppHandle, passphrase: string): Promise<string> {
  expect(await app.execute(`return !!document.getElementById("sync-pass2")`)).toBe(false);
  return submitPassphrase(stub, app, passphrase);
}

/**
 * Gives a device's window the keyboard focus, as switching to it on the desktop does. The focus
 * goes to the desktop first, so the window gains it even when it had it already; the other
 * device only loses it.
 */
export async function bringToFront(app: AppHandle): Promise<void> {
  const desktop = await run("xdotool", ["search", "--maxdepth", "0", "--name", ""]);
  const { stdout } = await run("xdotool", ["search", "--onlyvisible", "--pid", String(app.pid)]);
  const [window] = stdout.trim().split("\n");
  await run("xdotool", ["windowfocus", "--sync", desktop.stdout.trim()]);
  await run("xdotool", ["windowfocus", "--sync", window!]);
}

/** The requests that reached the site with a device's session. */
export function sentBy(stub: SiteStub, app: AppHandle): LoggedRequest[] {
  const token = sessionToken(app);
  return stub.requests.filter((r) => r.headers.authorization === `Bearer ${token}`);
}

/** The session token a signed-in device keeps in its credential store file. */
export function sessionToken(app: AppHandle): string {
  return readFileSync(join(app.home, ".pelundra", "secrets", "account-token"), "utf8");
}

export function pushesBy(stub: SiteStub, app: AppHandle): number {
  return sentBy(stub, app).filter((r) => r.method === "PUT").length;
}

export async function until(test: () => boolean, what: string): Promise<void> {
  for (let t = 0; !test(); t += 50) {
    if (t > SYNC_MS) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

// Notes, from the page itself, that the panel went busy ("Syncing…" on a disabled button) after
// the mark was set, however short the busy state: the outcome read after that is this click's.
export const markSyncStart = `window.syncStarted = false;
  window.syncWatch?.disconnect();
  window.syncWatch = new MutationObserver(() => {
    const b = document.getElementById("sync-now");
    if (b && b.disabled && b.textContent === "Syncing…") window.syncStarted = true;
  });
  window.syncWatch.observe(document.getElementById("set-account"), { childList: true, subtree: true });`;

/** Presses Sync now and answers what the panel said of this press. */
export async function syncNowSays(stub: SiteStub, app: AppHandle): Promise<string> {
  await openSettings(app, stub);
  const before = sentBy(stub, app).length;
  await app.execute(markSyncStart);
  await app.click("#sync-now");
  // Another sync (after a change, or at focus) may reach the site first, and the click may
  // reach a busy page late: only an enabled button after this click's busy state tells its
  // outcome. A sync that fails early asks the site for the account only.
  await until(() => sentBy(stub, app).length > before, "the sync to reach the site");
  const said = await app
    .waitFor<string>(
      `const b = document.getElementById("sync-now");
       return window.syncStarted && b && !b.disabled &&
         ((() => { ${panelAlert} })() || (() => { ${panelStatus} })())`,
      SYNC_MS,
    )
    .catch(async (e: unknown) => {
      // Which of the two it was: a click the panel never took, or a sync that never ended.
      const seen = await app.execute<unknown>(
        `const b = document.getElementById("sync-now");
         return { started: window.syncStarted, button: b && [b.disabled, b.textContent],
                  panel: document.getElementById("set-account").textContent };`,
      );
      throw new Error(`${String(e)}; the panel: ${JSON.stringify(seen)}`);
    });
  return said;
}

export async function syncNow(stub: SiteStub, app: AppHandle): Promise<void> {
  expect(await syncNowSays(stub, app)).toBe("Synced.");
}

export async function addTerm(app: AppHandle, term: string, translation: string): Promise<void> {
  await app.click("#tab-glossary");
  await app.click("#gls-term");
  await app.type("#gls-term", term);
  await app.click("#gls-translation");
  await app.type("#gls-translation", translation);
  await app.click("#gls-add");
  await app.waitFor(`return (() => { ${glossaryTerms} })().includes(arguments[0])`, 10_000, term);
}

/** One device: the application with its own home, pointed at the stand-in site. */
export async function launchDevice(
  home: string,
  stub: SiteStub,
  env: Record<string, string>,
): Promise<AppHandle> {
  const app = await startApp({
    home,
    env: { ...env, PELUNDRA_ORIGIN: stub.origin, PELUNDRA_CREDENTIAL_STORE: "file" },
  });
  await app.waitFor(mainShown);
  // The page reads this key only while WebDriver drives it; the native proxy is pointed at
  // the same origin by PELUNDRA_ORIGIN. The account is set up once per page, possibly by a
  // focus event before the key was there, so the page starts again with it.
  await app.execute(`localStorage.setItem(arguments[0], arguments[1])`, ORIGIN_KEY, stub.origin);
  await app.execute(`window.beforeOriginSet = true; location.reload()`);
  await app.waitFor(`return !window.beforeOriginSet && (() => { ${mainShown} })()`, 20_000);
  return app;
}

/**
 * A dataset's copy as a device of this version writes it, sealed with the passphrase under a
 * new salt: for a site that already holds an account's work.
 */
export function sealBlob(dataset: string, plain: unknown, passphrase = PASSPHRASE): StubBlob {
  const salt = randomBytes(16);
  const iv = randomBytes(12);
  const key = pbkdf2Sync(passphrase, salt, 310_000, 32, "sha256");
  const cipher = createCipheriv("aes-256-gcm", key, iv);
  cipher.setAAD(Buffer.from(`pelundra-sync/2/${dataset}`));
  const sealed = Buffer.concat([cipher.update(JSON.stringify(plain)), cipher.final()]);
  return {
    salt: salt.toString("base64"),
    iv: iv.toString("base64"),
    ciphertext: Buffer.concat([sealed, cipher.getAuthTag()]).toString("base64"),
    version: 1,
  };
}

/** `n` past translations as the history's copy holds them, oldest first, a minute apart. */
export function historyCopy(n: number, from = Date.now() - n * 60_000): unknown {
  const records: Record<string, { u: number; v: unknown }> = {};
  for (let i = 0; i < n; i++) {
    const ts = from + i * 60_000;
    const id = `hseed${i.toString(36).padStart(4, "0")}`;
    records[id] = {
      u: ts,
      v: {
        tier: "best",
        provenance: "device",
        id,
        ts,
        pinned: false,
        source: "deu_Latn",
        target: "eng_Latn",
        sourceText: `Satz Nummer ${i}.`,
        resultText: `[eng_Latn] Satz Nummer ${i}.`,
      },
    };
  }
  return { format: 1, records, tombstones: {} };
}

/** How many terms a device's glossary store holds, read from the store itself. */
export async function glossaryCount(app: AppHandle): Promise<number> {
  return app.executeAsync<number>(
    `const done = arguments[arguments.length - 1];
     const open = indexedDB.open("pelundra-glossary-v1");
     open.onsuccess = () => {
       const db = open.result;
       if (!db.objectStoreNames.contains("glossary")) return db.close(), done(0);
       // The terms' keys are strings; the store's own revision record has a number for its key.
       const req = db.transaction("glossary").objectStore("glossary").count(IDBKeyRange.lowerBound(""));
       req.onsuccess = () => { db.close(); done(req.result); };
       req.onerror = () => done(-1);
     };
     open.onerror = () => done(-1);`,
  );
}

/** How many entries a device's history store holds, read from the store itself. */
export async function historyCount(app: AppHandle): Promise<number> {
  return app.executeAsync<number>(
    `const done = arguments[arguments.length - 1];
     const open = indexedDB.open("pelundra-history-v1");
     open.onsuccess = () => {
       const db = open.result;
       if (!db.objectStoreNames.contains("history")) return db.close(), done(0);
       const req = db.transaction("history").objectStore("history").count();
       req.onsuccess = () => { db.close(); done(req.result); };
       req.onerror = () => done(-1);
     };
     open.onerror = () => done(-1);`,
  );
}
