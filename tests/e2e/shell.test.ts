import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { removeHome, startApp, type AppHandle } from "./harness";
import {
  closeWindows,
  hasVisibleWindow,
  launch,
  pressKeys,
  startBus,
  trayMenu,
  type Bus,
} from "./desktop-session";

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

async function until(check: () => Promise<boolean>, timeoutMs = 5000): Promise<boolean> {
  for (let t = 0; t < timeoutMs; t += 100) {
    if (await check()) return true;
    await sleep(100);
  }
  return false;
}

function homeEnv(home: string, bus: Bus): Record<string, string> {
  return {
    HOME: home,
    XDG_DATA_HOME: join(home, ".local/share"),
    XDG_CACHE_HOME: join(home, ".cache"),
    DBUS_SESSION_BUS_ADDRESS: bus.address,
  };
}

describe("window, tray and shortcuts", () => {
  let bus: Bus;
  let app: AppHandle;
  beforeAll(async () => {
    bus = await startBus();
    app = await startApp({ env: { DBUS_SESSION_BUS_ADDRESS: bus.address } });
  });
  afterAll(async () => {
    await app?.dispose();
    bus?.stop();
  });

  it("offers Show Pelundra and Quit in the tray", async () => {
    const menu = await trayMenu(bus, app.pid);
    expect(menu.items.map((i) => i.label)).toEqual(["Show Pelundra", "Quit"]);
  });

  it("hides the main window on close and shows it again from the tray, page state intact", async () => {
    await app.execute(`window.__e2eState = "kept"`);
    expect(await closeWindows(app.pid)).toBeGreaterThan(0);
    expect(await until(async () => !(await hasVisibleWindow(app.pid)))).toBe(true);
    const menu = await trayMenu(bus, app.pid);
    await menu.click("Show Pelundra");
    expect(await until(() => hasVisibleWindow(app.pid))).toBe(true);
    expect(await app.execute(`return window.__e2eState`)).toBe("kept");
  });

  it("reacts to Control+Shift+T pressed anywhere", async () => {
    await app.execute(`window.__pelundra.invoke("window.hide")`);
    expect(await until(async () => !(await hasVisibleWindow(app.pid)))).toBe(true);
    await pressKeys("ctrl+shift+t");
    expect(await until(() => hasVisibleWindow(app.pid))).toBe(true);
  });
});

describe("ending and starting", () => {
  let bus: Bus;
  const homes: string[] = [];
  const newHome = () => {
    const h = mkdtempSync(join(tmpdir(), "pelundra-e2e-"));
    homes.push(h);
    return h;
  };
  beforeAll(async () => {
    bus = await startBus();
  });
  afterAll(() => {
    bus?.stop();
    for (const h of homes) removeHome(h);
  });

  it("exits with code 0 from the tray's Quit and on SIGTERM", async () => {
    const first = launch(homeEnv(newHome(), bus));
    const menu = await trayMenu(bus, first.child.pid ?? 0);
    await menu.click("Quit");
    expect(await first.exited).toEqual({ code: 0, signal: null });

    const second = launch(homeEnv(newHome(), bus));
    await trayMenu(bus, second.child.pid ?? 0);
    second.child.kill("SIGTERM");
    expect(await second.exited).toEqual({ code: 0, signal: null });
  });

  it("reports a shortcut another program holds and still starts", async () => {
    const holder = launch(homeEnv(newHome(), bus));
    await trayMenu(bus, holder.child.pid ?? 0);
    const late = launch(homeEnv(newHome(), bus));
    try {
      expect(await until(() => hasVisibleWindow(late.child.pid ?? 0), 10_000)).toBe(true);
      expect(await until(async () => late.stderr().includes("Control+Shift+T"))).toBe(true);
      expect(late.stderr()).toMatch(/could not register the shortcut Control\+Shift\+T/);
      expect(late.child.exitCode).toBeNull();
    } finally {
      holder.child.kill("SIGTERM");
      late.child.kill("SIGTERM");
      await Promise.all([holder.exited, late.exited]);
    }
  });
});
