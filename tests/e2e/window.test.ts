import { mkdtempSync, statSync } from "node:fs";
import { createServer, type Server } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { loopbackAccess, removeHome, startApp, type AppHandle } from "./harness";

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

/** A server on a free loopback port that answers every request with "pong"; its address. */
async function pongServer(): Promise<{ server: Server; url: string }> {
  const server = createServer((_req, res) => {
    res.writeHead(200, { "access-control-allow-origin": "*" }).end("pong");
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", () => resolve()));
  const addr = server.address();
  return { server, url: `http://127.0.0.1:${typeof addr === "object" && addr ? addr.port : 0}/` };
}

describe("main window", () => {
  let app: AppHandle;
  // Two test servers: the application is told of the first only.
  let named: Awaited<ReturnType<typeof pongServer>>;
  let other: Awaited<ReturnType<typeof pongServer>>;
  beforeAll(async () => {
    named = await pongServer();
    other = await pongServer();
    app = await startApp({ env: loopbackAccess(named.url) });
  });
  afterAll(async () => {
    await app?.dispose();
    named?.server.close();
    other?.server.close();
  });

  it("shows index.html from the embedded pages", async () => {
    expect(await app.url()).toBe("pelundra://localhost/index.html");
    const page = await app.execute<{ title: string; lang: string; body: string; app: number }>(
      `return { title: document.title, lang: document.documentElement.lang,
                body: document.body.className, app: document.querySelectorAll("#app").length }`,
    );
    expect(page).toEqual({ title: "Pelundra", lang: "en", body: "cm-root", app: 1 });
  });

  it("serves a missing path as 404 and sends the policy header", async () => {
    const r = await app.executeAsync<{ missing: number; ok: number; csp: string }>(
      `const done = arguments[arguments.length - 1];
       Promise.all([fetch("/no-such-file.js"), fetch("/index.html")]).then(([a, b]) =>
         done({ missing: a.status, ok: b.status, csp: b.headers.get("content-security-policy") }));`,
    );
    expect(r.missing).toBe(404);
    expect(r.ok).toBe(200);
    expect(r.csp).toMatch(/^default-src 'self'; base-uri 'self'; object-src 'none'; script-src /);
    expect(r.csp).toMatch(/'sha256-[A-Za-z0-9+/]{43}='/);
  });

  it("blocks a fetch outside connect-src", async () => {
    const r = await app.executeAsync<{ violation: string; failed: boolean }>(
      `const done = arguments[arguments.length - 1];
       let violation = "";
       document.addEventListener("securitypolicyviolation", (e) => { violation = e.effectiveDirective; });
       fetch("https://example.org/x").then(() => false, () => true).then((failed) =>
         setTimeout(() => done({ violation, failed }), 100));`,
    );
    expect(r).toEqual({ violation: "connect-src", failed: true });
  });

  it("reaches the loopback servers it was told of at start, and no other port", async () => {
    const r = await app.executeAsync<{ named: string; other: string; violation: string }>(
      `const done = arguments[arguments.length - 1];
       let violation = "";
       document.addEventListener("securitypolicyviolation", (e) => { violation = e.blockedURI; });
       const get = (url) => fetch(url).then((res) => res.text(), () => "blocked");
       Promise.all([get(arguments[0]), get(arguments[1])]).then(([named, other]) =>
         done({ named, other, violation }));`,
      named.url,
      other.url,
    );
    expect(r).toEqual({ named: "pong", other: "blocked", violation: other.url });
  });

  it("stays on its own page whatever the page navigates to", async () => {
    await app.execute(`window.__stay = "here"`);
    for (const target of [
      "https://example.org/",
      "data:text/html,<p>away</p>",
      "file:///etc/hostname",
    ]) {
      await app.execute(`setTimeout(() => { location.href = arguments[0]; }, 0)`, target);
      await sleep(300);
      expect(await app.url()).toBe("pelundra://localhost/index.html");
      expect(await app.execute(`return window.__stay`)).toBe("here");
    }
    // Nor does a page get a window of its own.
    expect(await app.execute(`return window.open("https://example.org/") === null`)).toBe(true);
    expect((await app.windows()).length).toBe(1);
  });

  it("keeps page data in folders only the user can enter", () => {
    for (const dir of [".local/share/pelundra/webdata", ".cache/pelundra/webcache"]) {
      expect(statSync(join(app.home, dir)).mode & 0o777).toBe(0o700);
    }
  });

  it("cannot be made smaller than 640 x 480", async () => {
    await app.setWindowRect(200, 150);
    const rect = await app.windowRect();
    expect(rect.width).toBeGreaterThanOrEqual(640);
    expect(rect.height).toBeGreaterThanOrEqual(480);
  });
});

describe("page data", () => {
  const home = mkdtempSync(join(tmpdir(), "pelundra-e2e-"));
  afterAll(() => removeHome(home));

  it("survives a restart of the application", async () => {
    const first = await startApp({ home });
    const stamp = `stamp-${Date.now()}`;
    await first.execute(`localStorage.setItem("pelundra.e2e", arguments[0])`, stamp);
    // IndexedDB holds the glossary, memory and history: a record must outlive the process too.
    const stored = await first.executeAsync(
      `const done = arguments[arguments.length - 1];
       const open = indexedDB.open("pelundra-e2e-v1", 1);
       open.onupgradeneeded = () => open.result.createObjectStore("items");
       open.onsuccess = () => {
         const tx = open.result.transaction("items", "readwrite");
         tx.objectStore("items").put({ stamp: arguments[0], bytes: new Uint8Array([1, 2, 3]) }, "k");
         tx.oncomplete = () => done("stored");
         tx.onerror = () => done(String(tx.error));
       };`,
      stamp,
    );
    expect(stored).toBe("stored");
    await first.quit();
    const second = await startApp({ home });
    try {
      expect(await second.execute(`return localStorage.getItem("pelundra.e2e")`)).toBe(stamp);
      const record = await second.executeAsync(
        `const done = arguments[arguments.length - 1];
         const open = indexedDB.open("pelundra-e2e-v1", 1);
         open.onsuccess = () => {
           const get = open.result.transaction("items").objectStore("items").get("k");
           get.onsuccess = () => done({ stamp: get.result?.stamp, bytes: Array.from(get.result?.bytes ?? []) });
         };`,
      );
      expect(record).toEqual({ stamp, bytes: [1, 2, 3] });
    } finally {
      await second.quit();
    }
  });
});
