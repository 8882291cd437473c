// Encrypted sync between copies of the real application on one account, where it must not lose
// or misplace work: history one device prunes stays on the others, a change made after another
// device's offline deletion survives it, a sign-out that deletes the device's work sends what
// is pending first (and asks when it cannot), a failed account check keeps this device's work
// out of another account's space, failures are said in words, and a pull killed half-way leaves
// the store whole.
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { SYNC_ERROR_TEXTS } from "../../web/account/reword";
import { startSiteStub, type SiteStub } from "../support/site/stub";
import { removeHome, type AppHandle } from "./harness";
import { standInEngine } from "./stand-in";
import {
  ADA,
  BOB,
  PASSPHRASE,
  SYNC_MS,
  addTerm,
  fill,
  historyCopy,
  historyCount,
  idle,
  launchDevice,
  markSyncStart,
  openBlob,
  openSettings,
  panelAlert,
  sealBlob,
  sessionToken,
  signIn,
  syncNow,
  syncNowSays,
  turnSyncOn,
  until,
} from "./sync-devices";

const PULLED = 5000;
const glossaryRows = `return [...document.querySelectorAll("#gls-list .gls-row")]
  .map((li) => [li.children[0].textContent, li.children[2].textContent]);`;

/** Waits until the device's history store holds what `test` accepts; answers the count. */
async function historyUntil(app: AppHandle, test: (n: number) => boolean): Promise<number> {
  for (let t = 0; ; t += 100) {
    const n = await historyCount(app);
    if (test(n)) return n;
    if (t > SYNC_MS) throw new Error(`the history still holds ${n} entries`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

async function translateOnce(app: AppHandle, text: string): Promise<void> {
  await app.click("#tab-translate");
  await app.click('#from option[value="deu_Latn"]');
  await app.click('#to option[value="eng_Latn"]');
  await fill(app, "#input", text);
  await app.click("#translate");
  await app.waitFor(idle, 30_000);
  expect(await app.text("#result")).toBe(`[eng_Latn] ${text}`);
}

/** Waits until a device's Glossary tab lists these terms and translations. */
async function expectGlossary(app: AppHandle, rows: string[][]): Promise<void> {
  await app.click("#tab-glossary");
  const want = JSON.stringify(rows);
  const shown = () => app.execute<string[][]>(glossaryRows);
  await app
    .waitFor(`return JSON.stringify((() => { ${glossaryRows} })()) === arguments[0]`, 20_000, want)
    .catch(async () => expect(await shown()).toEqual(rows));
}

/** Ticks "Delete it from this device" and signs out; answers once the panel has settled. */
async function signOutDeleting(stub: SiteStub, app: AppHandle): Promise<void> {
  await openSettings(app, stub);
  // A sign-out asked about before left the box ticked.
  if (!(await app.execute(`return document.getElementById("acct-delete").checked`))) {
    await app.click("#acct-delete");
    await app.waitFor(`return document.getElementById("acct-delete").checked`);
  }
  await app.click("#acct-signout");
  await app.waitFor(
    `return document.getElementById("acct-email") || document.getElementById("acct-unsent")`,
    SYNC_MS,
  );
}

describe("sync keeps each device's work", { timeout: 240_000 }, () => {
  const engine = standInEngine();
  const homes = ["a", "b"].map((d) => mkdtempSync(join(tmpdir(), `pelundra-keeps-${d}-`)));
  let stub: SiteStub;
  let a: AppHandle;
  let b: AppHandle;

  beforeAll(async () => {
    stub = await startSiteStub([ADA, BOB]);
    // The account's history, from devices before these two.
    stub.blobs.set(ADA.id, new Map([["history", sealBlob("history", historyCopy(PULLED))]]));
    const devices = await Promise.all(homes.map((h) => launchDevice(h, stub, engine.env)));
    [a, b] = [devices[0]!, devices[1]!];
  });
  afterAll(async () => {
    await Promise.all([a?.quit(), b?.quit()]);
    await stub?.close();
    engine.remove();
    for (const home of homes) removeHome(home);
  });

  it("keeps the pulled history on the other device when one prunes its own", async () => {
    for (const d of [a, b]) {
      await signIn(d);
      expect(await turnSyncOn(stub, d, PASSPHRASE)).toBe(
        "Sync is on — everything pushed or merged.",
      );
      expect(await historyCount(d)).toBe(PULLED);
    }
    // The next translation prunes this device to the unpinned entries it keeps.
    await translateOnce(b, "Der Fluss ist breit.");
    await historyUntil(b, (n) => n <= 501);
    await syncNow(stub, b);
    await syncNow(stub, a);
    expect(await historyCount(a)).toBe(PULLED + 1);
    const copy = JSON.parse(openBlob(stub, "history")) as {
      records: object;
      tombstones: object;
    };
    expect(Object.keys(copy.records)).toHaveLength(PULLED + 1);
    expect(copy.tombstones).toEqual({});
  });

  it("keeps a change made after another device deleted the term offline", async () => {
    await addTerm(a, "Apfel", "apple");
    await syncNow(stub, a);
    await syncNow(stub, b);
    await expectGlossary(b, [["Apfel", "apple"]]);

    // The first device loses the network and removes the term.
    const token = sessionToken(a);
    stub.offline.add(token);
    await a.click("#tab-glossary");
    await a.click(`#gls-list button[aria-label='Remove "Apfel"']`);
    await a.waitFor(`return (() => { ${glossaryRows} })().length === 0`);
    // Later the other device changes it and syncs. It sends the change by itself a few seconds
    // after it, too: that sync is awaited, so none is still to come when the next steps count
    // on what the site answers.
    const glossaryVersion = () => stub.blobs.get(ADA.id)?.get("glossary")?.version ?? 0;
    const before = glossaryVersion();
    await b.click("#tab-glossary");
    await b.type("#gls-term", "Apfel");
    await b.type("#gls-translation", "green apple");
    await b.click("#gls-add");
    await b.waitFor(
      `return JSON.stringify((() => { ${glossaryRows} })()) === arguments[0]`,
      10_000,
      JSON.stringify([["Apfel", "green apple"]]),
    );
    await until(() => glossaryVersion() > before, "the sync after the change to reach the site");
    expect(openBlob(stub, "glossary")).toContain("green apple");
    await syncNow(stub, b);

    // Back online, the first device syncs: the later change wins over its earlier deletion.
    stub.offline.delete(token);
    await syncNow(stub, a);
    await expectGlossary(a, [["Apfel", "green apple"]]);
    await syncNow(stub, b);
    await expectGlossary(b, [["Apfel", "green apple"]]);
    expect(openBlob(stub, "glossary")).toContain("green apple");
  });

  it("says a failed sync in words for people", async () => {
    stub.faults.getErrors = 1;
    expect(await syncNowSays(stub, b)).toBe(SYNC_ERROR_TEXTS.siteDown);
    stub.faults.halfBodies = 1;
    expect(await syncNowSays(stub, b)).toBe(SYNC_ERROR_TEXTS.incomplete);
    await addTerm(b, "Birne", "pear");
    stub.faults.putConflicts = 2;
    expect(await syncNowSays(stub, b)).toBe(
      "Another device changed your glossary at the same time. Try again.",
    );
    await b.screenshot("sync-conflict-in-words");
    await syncNow(stub, b);
    // The site ends the session while Settings is open: Sync now tells the person to sign in
    // again, not to wait and try later.
    await openSettings(b);
    const token = sessionToken(b);
    const owner = stub.sessions.get(token)!;
    stub.sessions.delete(token);
    try {
      await b.execute(markSyncStart);
      await b.click("#sync-now");
      const said = await b.waitFor<string>(
        `const button = document.getElementById("sync-now");
         return window.syncStarted && !(button && button.disabled) && (() => { ${panelAlert} })()`,
        SYNC_MS,
      );
      expect(said).toBe(SYNC_ERROR_TEXTS.signedOut);
    } finally {
      stub.sessions.set(token, owner);
    }
  });

  it("sends a term added seconds before a sign-out that deletes the work", async () => {
    await addTerm(b, "Kirsche", "cherry");
    await signOutDeleting(stub, b);
    expect(await b.execute(`return !!document.getElementById("acct-email")`)).toBe(true);
    expect(openBlob(stub, "glossary")).toContain('"term":"Kirsche"');
    await expectGlossary(b, []);

    // Signed in again, sync pulls the work back; without a network, the next such sign-out
    // asks first, and Cancel keeps the session and the term.
    await signIn(b);
    await syncNow(stub, b);
    await addTerm(b, "Quitte", "quince");
    const token = sessionToken(b);
    stub.offline.add(token);
    await signOutDeleting(stub, b);
    const asked = await b.text("#acct-unsent");
    expect(asked).toMatch(/^Your latest changes could not be sent before signing out: /);
    expect(asked).toMatch(
      / Sign out anyway\? What was not sent is then deleted from this device and lost\.$/,
    );
    await b.screenshot("sync-sign-out-asks");
    await b.click("#acct-signout-cancel");
    await b.waitFor(`return document.getElementById("acct-signout")`);
    stub.offline.delete(token);
    await b.click("#tab-glossary");
    await b.waitFor(`return (() => { ${glossaryRows} })().some(([t]) => t === "Quitte")`);
    await signOutDeleting(stub, b);
    expect(await b.execute(`return !!document.getElementById("acct-email")`)).toBe(true);
    expect(openBlob(stub, "glossary")).toContain('"term":"Quitte"');
    await expectGlossary(b, []);
  });

  it("syncs nothing into another account while the account check fails", async () => {
    // Ada signs out keeping her work; Bob signs in here while the site's account check fails.
    await openSettings(a, stub);
    await a.click("#acct-signout");
    await a.waitFor(`return document.getElementById("acct-email")`, SYNC_MS);
    stub.modes.me = "server-error";
    try {
      await signIn(a, BOB);
      expect(await syncNowSays(stub, a)).toBe(
        "Your account could not be checked with the site just now, so nothing was synced. Try again later.",
      );
      await a.screenshot("sync-account-unchecked");
      expect(stub.blobs.get(BOB.id)?.size ?? 0).toBe(0);
    } finally {
      stub.modes.me = "ok";
    }
  });
});

describe("a pull killed half-way", { timeout: 240_000 }, () => {
  const ENTRIES = 15_000;
  const engine = standInEngine();
  const home = mkdtempSync(join(tmpdir(), "pelundra-keeps-kill-"));
  let stub: SiteStub;
  let app: AppHandle | undefined;

  beforeAll(async () => {
    stub = await startSiteStub([ADA]);
    stub.blobs.set(ADA.id, new Map([["history", sealBlob("history", historyCopy(ENTRIES))]]));
  });
  afterAll(async () => {
    await app?.quit();
    await stub?.close();
    engine.remove();
    removeHome(home);
  });

  it("leaves the history whole: what was there before, or all of it", async () => {
    app = await launchDevice(home, stub, engine.env);
    await signIn(app);
    await app.click("#sync-enable");
    await fill(app, "#sync-pass", PASSPHRASE);
    await fill(app, "#sync-pass2", PASSPHRASE);
    await app.click("#sync-submit");
    // Killed the moment the first pulled entries are in the store.
    await historyUntil(app, (n) => n > 0);
    expect(await app.signal("SIGKILL")).toBe(true);
    await app.quit();

    // Started again without the network, so no sync finishes the pull first.
    stub.offline.add(sessionToken(app));
    app = await launchDevice(home, stub, engine.env);
    expect(await historyCount(app)).toBe(ENTRIES);
  });
});
