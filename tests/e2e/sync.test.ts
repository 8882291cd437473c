// Encrypted sync between two copies of the real application, each with its own home (data
// folder) and session bus, signed in to one account on the stand-in of the maker's site, driven
// through the interface only: a glossary term and a translation made on one device show on the
// other, removals and changes travel both ways (also when a window comes to the front, and by
// themselves a few seconds after a change), a passphrase changed on one device is asked for on
// the other, another account signed in on a device can neither sync nor re-key it, and the site
// never sees a term, a translation or a passphrase in clear text.
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startSiteStub, type SiteStub } from "../support/site/stub";
import { Keys, removeHome, type AppHandle } from "./harness";
import { standInEngine } from "./stand-in";
import {
  ADA,
  BOB,
  PASSPHRASE,
  SYNC_MS,
  addTerm,
  bringToFront,
  fill,
  glossaryTerms,
  idle,
  launchDevice,
  openBlob,
  openSettings,
  panelAlert,
  panelStatus,
  pushesBy,
  sentBy,
  signIn,
  submitPassphrase,
  syncNow,
  turnSyncOn,
  unlock,
  until,
} from "./sync-devices";

const NEW_PASSPHRASE = "Quince-Harvest-2027";
const TERM = "Zwetschgenröster";
const TERM_TRANSLATION = "plum roaster";
const SOURCE = "Im Quittengarten summen die Hummeln.";
const TERM_FROM_B = "Mirabellenkocher";
// When the device last synced its history, as the sync notes it down.
const historySyncedAt = `return JSON.parse(localStorage.getItem("pelundra.sync.v1")).status.history.at`;

// Each step waits for its states well within the test's time, so a hang names its step.
describe("encrypted sync between two devices", { timeout: 180_000 }, () => {
  const engine = standInEngine();
  const homes = ["a", "b"].map((d) => mkdtempSync(join(tmpdir(), `pelundra-sync-${d}-`)));
  let stub: SiteStub;
  let a: AppHandle;
  let b: AppHandle;

  const launch = (home: string) => launchDevice(home, stub, engine.env);

  beforeAll(async () => {
    stub = await startSiteStub([ADA, BOB]);
    [a, b] = await Promise.all([launch(homes[0]!), launch(homes[1]!)]);
  });
  afterAll(async () => {
    await Promise.all([a?.quit(), b?.quit()]);
    await stub?.close();
    engine.remove();
    for (const home of homes) removeHome(home);
  });

  it("pushes a glossary term and a translation from the first device, encrypted", async () => {
    await signIn(a);
    expect(await turnSyncOn(stub, a, PASSPHRASE)).toBe("Sync is on — everything pushed or merged.");

    await addTerm(a, TERM, TERM_TRANSLATION);
    await a.click("#tab-translate");
    await a.click('#from option[value="deu_Latn"]');
    await a.click('#to option[value="eng_Latn"]');
    await a.type("#input", SOURCE);
    await a.click("#translate");
    await a.waitFor(idle, 30_000);
    expect(await a.text("#result")).toBe(`[eng_Latn] ${SOURCE}`);
    await syncNow(stub, a);

    // The site holds both, readable only with the passphrase.
    expect(openBlob(stub, "glossary")).toContain(`"term":"${TERM}"`);
    expect(openBlob(stub, "history")).toContain(SOURCE);
    expect(stub.blobs.get(ADA.id)?.has("tm")).toBe(false);
  });

  it("pulls both into the second device with the same passphrase", async () => {
    await signIn(b);
    expect(await turnSyncOn(stub, b, "Plum-Orchard-2025")).toBe(
      "wrong passphrase — this data was encrypted with a different passphrase",
    );
    expect(await b.execute(`return !!document.getElementById("sync-pass")`)).toBe(true);
    expect(await turnSyncOn(stub, b, PASSPHRASE)).toBe("Sync is on — everything pushed or merged.");
    await b.screenshot("sync-account-synced");
    const lines = await b.execute<string[]>(
      `return [...document.querySelectorAll("#set-account .sync-dataset")].map((p) => p.textContent)`,
    );
    expect(lines).toHaveLength(2);
    expect(lines[0]).toMatch(/^Glossary: 1 record · \d+ B encrypted · last synced /);
    expect(lines[1]).toMatch(/^History: 1 record · [\d.]+ (B|KB) encrypted · last synced /);

    await b.click("#tab-glossary");
    const rows = await b.waitFor<string[][]>(
      `const r = [...document.querySelectorAll("#gls-list .gls-row")].map((li) =>
         [...li.children].map((c) => c.textContent));
       return r.length > 0 && r;`,
    );
    expect(rows).toEqual([[TERM, "→", TERM_TRANSLATION, "all pairs", "Remove"]]);
    await b.screenshot("sync-glossary-pulled");

    await b.click("#tab-history");
    const history = await b.waitFor<{ meta: string; src: string; dst: string }[]>(
      `const r = [...document.querySelectorAll("#hist-list .hist-row")].map((li) => ({
         meta: li.querySelector(".hist-meta").textContent, src: li.querySelector(".hist-src").textContent,
         dst: li.querySelector(".hist-dst").textContent }));
       return r.length > 0 && r;`,
    );
    expect(history).toHaveLength(1);
    expect(history[0]!.meta).toMatch(/^German → English · /);
    expect(history[0]!.src).toBe(SOURCE);
    expect(history[0]!.dst).toBe(`[eng_Latn] ${SOURCE}`);
  });

  it("brings a term added on the second device to the first when it comes to the front", async () => {
    await addTerm(b, TERM_FROM_B, "mirabelle cooker");
    await syncNow(stub, b);
    // The first device has its Glossary tab open: what the sync pulls shows there at once.
    await a.click("#tab-glossary");
    const lastSynced = await a.execute<string>(historySyncedAt);
    const puts = pushesBy(stub, a);
    await bringToFront(a);
    await a.waitFor(
      `return (() => { ${historySyncedAt} })() !== arguments[0]`,
      SYNC_MS,
      lastSynced,
    );
    // Nothing changed on this device, so nothing is written back.
    expect(pushesBy(stub, a)).toBe(puts);
    const terms = await a.waitFor<string[]>(
      `const t = (() => { ${glossaryTerms} })(); return t.length === 2 && t;`,
    );
    expect(terms.sort()).toEqual([TERM_FROM_B, TERM].sort());

    // The next run here (after one before the sync) forces the pulled term.
    await a.click("#tab-translate");
    await fill(a, "#input", "Der Mirabellenkocher dampft.");
    await a.click("#translate");
    await a.waitFor(idle, 30_000);
    expect(await a.text("#result")).toBe("[eng_Latn] Der mirabelle cooker dampft.");
    // A change goes out by itself a few seconds later, without Sync now.
    await until(
      () => openBlob(stub, "history").includes("Der Mirabellenkocher dampft."),
      "the new history entry to be pushed",
    );
    expect(pushesBy(stub, a)).toBeGreaterThan(puts);
    await a.click("#tab-history");
    expect(
      await a.waitFor<number>(
        `const n = document.querySelectorAll("#hist-list .hist-row").length; return n > 1 && n`,
      ),
    ).toBe(2);
  });

  it("carries a term removed on one device to the other", async () => {
    await b.click("#tab-glossary");
    await b.click(`#gls-list button[aria-label='Remove "${TERM_FROM_B}"']`);
    await b.waitFor(
      `return !(() => { ${glossaryTerms} })().includes(arguments[0])`,
      10_000,
      TERM_FROM_B,
    );
    await syncNow(stub, b);
    expect(JSON.parse(openBlob(stub, "glossary")).tombstones).toEqual({
      [`*|${TERM_FROM_B}`]: expect.any(Number),
    });
    await syncNow(stub, a);
    await a.click("#tab-glossary");
    expect(
      await a.waitFor<string[]>(
        `const t = (() => { ${glossaryTerms} })(); return t.length === 1 && t;`,
      ),
    ).toEqual([TERM]);
    // Back again, so the later steps find it on both devices.
    await addTerm(b, TERM_FROM_B, "mirabelle cooker");
    await syncNow(stub, b);
    await syncNow(stub, a);
  });

  it("deletes the work from a device at sign-out, and a new sign-in pulls it back", async () => {
    await openSettings(b);
    const note = await b.waitFor<string>(
      `return [...document.querySelectorAll("#set-account .hint")].map((p) => p.textContent)
         .find((t) => t.startsWith("Signing out leaves"))`,
    );
    expect(note).toBe(
      "Signing out leaves your work on this device: 2 history entries and 2 glossary terms. That is what makes it work offline, and the next person to open this app can see it.",
    );
    await b.click("#acct-delete");
    await b.waitFor(`return document.getElementById("acct-delete").checked`);
    await b.click("#acct-signout");
    await b.waitFor(`return document.getElementById("acct-email")`);
    await b.click("#tab-glossary");
    await b.waitFor(`return (() => { ${glossaryTerms} })().length === 0`);
    await b.click("#tab-history");
    await b.waitFor(`return document.querySelectorAll("#hist-list .hist-row").length === 0`);

    // Signing in again keeps sync on with the key; the emptied device is not taken for deletions.
    await signIn(b);
    const puts = pushesBy(stub, b);
    await syncNow(stub, b);
    expect(pushesBy(stub, b)).toBe(puts);
    await b.click("#tab-glossary");
    expect(
      await b.waitFor<string[]>(`const t = (() => { ${glossaryTerms} })(); return t.length && t;`),
    ).toHaveLength(2);
    await b.click("#tab-history");
    await b.waitFor(`return document.querySelectorAll("#hist-list .hist-row").length === 2`);
    expect(openBlob(stub, "glossary")).toContain(TERM_FROM_B);
    expect(JSON.parse(openBlob(stub, "glossary")).tombstones).toEqual({});
    expect(JSON.parse(openBlob(stub, "history")).tombstones).toEqual({});
  });

  it("asks the other device for the new passphrase after a change", async () => {
    await openSettings(a);
    await a.click("#sync-change");
    await fill(a, "#sync-pass", NEW_PASSPHRASE);
    await fill(a, "#sync-pass2", NEW_PASSPHRASE);
    const sent = sentBy(stub, a).length;
    await a.click("#sync-submit");
    await until(() => sentBy(stub, a).length > sent, "the change to reach the site");
    expect(
      await a.waitFor<string>(
        `return !document.getElementById("sync-submit") && (() => { ${panelStatus} })()`,
        SYNC_MS,
      ),
    ).toBe(
      "Passphrase changed — every dataset re-encrypted and pushed. Other devices will ask for it.",
    );
    expect(openBlob(stub, "glossary", NEW_PASSPHRASE)).toContain(TERM_FROM_B);
    expect(openBlob(stub, "history", NEW_PASSPHRASE)).toContain(SOURCE);

    await openSettings(b);
    await b.click("#sync-now");
    expect(
      await b.waitFor<string>(
        `const b = document.getElementById("sync-now"); return b && !b.disabled && (() => { ${panelAlert} })()`,
        SYNC_MS,
      ),
    ).toBe("wrong passphrase — this data was encrypted with a different passphrase");
    await b.screenshot("sync-asks-passphrase");
    // The old passphrase no longer opens the copies; the new one does.
    expect(await unlock(stub, b, PASSPHRASE)).toBe(
      "wrong passphrase — this data was encrypted with a different passphrase",
    );
    expect(await unlock(stub, b, NEW_PASSPHRASE)).toBe("Unlocked and merged.");
    await b.screenshot("sync-unlocked-after-change");
    await syncNow(stub, b);
  });

  it("never lets the site see a term or a translation in clear text", () => {
    const puts = stub.requests.filter((r) => r.method === "PUT");
    expect(puts.map((r) => r.path)).toEqual(
      expect.arrayContaining(["/api/sync/glossary", "/api/sync/history"]),
    );
    const secrets = [
      TERM,
      TERM_FROM_B,
      TERM_TRANSLATION,
      SOURCE,
      "Quittengarten",
      PASSPHRASE,
      NEW_PASSPHRASE,
    ];
    const seen = [
      ...stub.requests.map((r) => JSON.stringify(r)),
      ...[...(stub.blobs.get(ADA.id)?.values() ?? [])].flatMap((blob) => [
        JSON.stringify(blob),
        Buffer.from(blob.ciphertext, "base64").toString("latin1"),
        Buffer.from(blob.ciphertext, "base64").toString("utf8"),
      ]),
    ];
    for (const secret of secrets) {
      for (const text of seen) expect(text).not.toContain(secret);
    }
  });

  it("turns sync off deleting the server copies, and keeps the device's work", async () => {
    // The other device signs out (keeping its work) first: a sync of its own, on a change or
    // when its window comes to the front, would rightly put the copies back.
    await openSettings(b);
    await b.click("#acct-signout");
    await b.waitFor(`return document.getElementById("acct-email")`, SYNC_MS);
    await openSettings(a);
    await a.click("#sync-disable");
    await a.click("#sync-off-delete");
    expect(
      await a.waitFor<string>(
        `return document.getElementById("sync-enable") && (() => { ${panelStatus} })()`,
        SYNC_MS,
      ),
    ).toBe("Sync is off and the encrypted server copies were deleted.");
    expect(
      sentBy(stub, a)
        .filter((r) => r.method === "DELETE")
        .map((r) => r.path),
    ).toEqual(["/api/sync/tm", "/api/sync/glossary", "/api/sync/history"]);
    expect(stub.blobs.get(ADA.id)?.size).toBe(0);
    // Both terms stay on this device (the view may first show its list from before).
    await a.click("#tab-glossary");
    await a.waitFor(`return (() => { ${glossaryTerms} })().length === 2`);
  });

  it("keeps another account from syncing or re-keying this device's sync until it starts afresh", async () => {
    await signIn(b, BOB);
    const foreign =
      "Sync on this device belongs to a different account - sign in as that account, or turn sync off here to start fresh.";
    await b.click("#sync-now");
    expect(
      await b.waitFor<string>(
        `const b = document.getElementById("sync-now"); return b && !b.disabled && (() => { ${panelAlert} })()`,
        SYNC_MS,
      ),
    ).toBe(foreign);
    await b.click("#sync-change");
    expect(await submitPassphrase(stub, b, "Bobs-Own-Passphrase")).toBe(foreign);
    expect(stub.blobs.get(BOB.id)?.size ?? 0).toBe(0);

    // Escape leaves the refused form, as Cancel does, and the focus goes back to its button.
    await b.press(Keys.Escape);
    expect(
      await b.waitFor<string>(
        `return !document.getElementById("sync-pass") && document.activeElement.id`,
        SYNC_MS,
      ),
    ).toBe("sync-change");
    await b.click("#sync-disable");
    await b.click("#sync-off-keep");
    await b.waitFor(`return document.getElementById("sync-enable")`, SYNC_MS);
    expect(await turnSyncOn(stub, b, "Bobs-Own-Passphrase")).toBe(
      "Sync is on — everything pushed or merged.",
    );
    expect([...(stub.blobs.get(BOB.id)?.keys() ?? [])].sort()).toEqual(["glossary", "history"]);
  });
});

describe("a new device where only one server copy cannot be read", { timeout: 180_000 }, () => {
  const engine = standInEngine();
  const homes = ["a", "c"].map((d) => mkdtempSync(join(tmpdir(), `pelundra-sync-damaged-${d}-`)));
  let stub: SiteStub;
  let a: AppHandle;
  let c: AppHandle;

  beforeAll(async () => {
    stub = await startSiteStub([ADA]);
    [a, c] = await Promise.all([
      launchDevice(homes[0]!, stub, engine.env),
      launchDevice(homes[1]!, stub, engine.env),
    ]);
  });
  afterAll(async () => {
    await Promise.all([a?.quit(), c?.quit()]);
    await stub?.close();
    engine.remove();
    for (const home of homes) removeHome(home);
  });

  it("turns sync on, pulls the glossary and names the history copy it could not read", async () => {
    await signIn(a);
    await addTerm(a, TERM, TERM_TRANSLATION);
    await openSettings(a);
    expect(await turnSyncOn(stub, a, PASSPHRASE)).toBe("Sync is on — everything pushed or merged.");
    // The history's copy on the site is damaged; the glossary's is sound.
    stub.tamper(ADA.id, "history");

    await signIn(c);
    expect(await turnSyncOn(stub, c, PASSPHRASE)).toBe(
      "Sync is on, but the history copy on the server could not be read with this passphrase: it was written with another one, or it is damaged. Your glossary is synced; your history is not.",
    );
    const panel = await c.text("#set-account");
    expect(panel).toContain("On — syncs when this app comes to the front and after your changes.");
    expect(panel).toMatch(/Glossary: 1 record · \d+ B encrypted · last synced /);
    expect(panel).toContain("History: not synced yet");
    // The passphrase is right: nothing asks for it again.
    expect(await c.execute(`return !!document.getElementById("sync-pass")`)).toBe(false);
    await c.screenshot("sync-history-copy-unreadable");
    await c.click("#tab-glossary");
    expect(
      await c.waitFor<string[]>(`const t = (() => { ${glossaryTerms} })(); return t.length && t;`),
    ).toEqual([TERM]);
  });
});
