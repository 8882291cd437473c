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
  startTrayHost,
  startWayland,
  trayMenu,
  type Bus,
  type TrayHost,
} from "./desktop-session";

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

async function until(check: () => Promise<boolean>, timeoutMs = 30_000): Promise<boolean> {
  for (const started = Date.now(); Date.now() - started < timeoutMs; await sleep(100)) {
    if (await check()) return true;
  }
  return check();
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
  let host: TrayHost;
  let app: AppHandle;
  beforeAll(async () => {
    bus = await startBus();
    host = await startTrayHost(bus);
    app = await startApp({ bus });
  });
  afterAll(async () => {
    await app?.dispose();
    await host?.stop();
    bus?.stop();
  });

  it("offers Show Pelundra and Quit in the tray", async () => {
    const menu = await trayMenu(bus, app.pid);
    expect(menu.items.map((i) => i.label)).toEqual(["Show Pelundra", "Quit"]);
  });

  it("hides the main window on close and shows it again from the tray, page state intact", async () => {
    expect(await until(async () => host.items().length > 0)).toBe(true);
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

  it("quits on closing the main window while no tray host shows the tray", async () => {
    // A session without any tray host, as on a bare X session or stock GNOME.
    const alone = launch(homeEnv(newHome(), bus));
    await trayMenu(bus, alone.child.pid ?? 0);
    expect(await until(() => hasVisibleWindow(alone.child.pid ?? 0))).toBe(true);
    expect(await closeWindows(alone.child.pid ?? 0)).toBeGreaterThan(0);
    expect(await alone.exited).toEqual({ code: 0, signal: null });

    // The tray counts only while a host shows it: once the panel goes, a close quits too.
    const panelBus = await startBus();
    try {
      const host = await startTrayHost(panelBus);
      const app = launch(homeEnv(newHome(), panelBus));
      expect(await until(async () => host.items().length > 0)).toBe(true);
      expect(await until(() => hasVisibleWindow(app.child.pid ?? 0))).toBe(true);
      await host.stop();
      expect(await until(async () => app.stderr().includes("no panel shows the tray icon"))).toBe(
        true,
      );
      expect(await closeWindows(app.child.pid ?? 0)).toBeGreaterThan(0);
      expect(await app.exited).toEqual({ code: 0, signal: null });
    } finally {
      panelBus.stop();
    }
  });

  it("runs on X11 under a Wayland session, so shortcuts and the tray work", async () => {
    const wayland = await startWayland();
    const app = launch({ ...homeEnv(newHome(), bus), ...wayland.env });
    try {
      const menu = await trayMenu(bus, app.child.pid ?? 0);
      expect(menu.items.map((i) => i.label)).toEqual(["Show Pelundra", "Quit"]);
      expect(await until(() => hasVisibleWindow(app.child.pid ?? 0))).toBe(true);
      expect(app.stderr()).not.toMatch(/shortcut|X11 session/);
    } finally {
      app.child.kill("SIGTERM");
      await app.exited;
      await wayland.stop();
    }
  });

  it("says that it needs a graphical session when there is no display", async () => {
    const headless = launch(homeEnv(newHome(), bus), ["DISPLAY", "WAYLAND_DISPLAY"], {
      expectAbort: true,
    });
    const end = await headless.exited;
    expect(end.code === 0).toBe(false);
    expect(headless.stderr()).toMatch(
      /^error while running Pelundra: cannot open the display: Pelundra needs a graphical session/,
    );
    expect(headless.stderr()).not.toMatch(/Gtk-WARNING/);
  });

  it("runs once per session: a second launch shows the running copy and exits", async () => {
    const sessionBus = await startBus();
    const host = await startTrayHost(sessionBus);
    const first = launch(homeEnv(newHome(), sessionBus));
    try {
      expect(await until(async () => host.items().length > 0)).toBe(true);
      expect(await until(() => hasVisibleWindow(first.child.pid ?? 0))).toBe(true);
      expect(await closeWindows(first.child.pid ?? 0)).toBeGreaterThan(0);
      expect(await until(async () => !(await hasVisibleWindow(first.child.pid ?? 0)))).toBe(true);

      const second = launch(homeEnv(newHome(), sessionBus));
      expect(await second.exited).toEqual({ code: 0, signal: null });
      expect(await until(() => hasVisibleWindow(first.child.pid ?? 0))).toBe(true);
      expect(first.child.exitCode).toBeNull();
    } finally {
      first.child.kill("SIGTERM");
      await first.exited;
      await host.stop();
      sessionBus.stop();
    }
  });

  it("runs a copy in each session: two launches on two buses both stay", async () => {
    const busA = await startBus();
    const busB = await startBus();
    const a = launch(homeEnv(newHome(), busA));
    const b = launch(homeEnv(newHome(), busB));
    try {
      // (Only one of them gets the shortcuts of the shared display; both run.)
      expect(await until(() => hasVisibleWindow(a.child.pid ?? 0))).toBe(true);
      expect(await until(() => hasVisibleWindow(b.child.pid ?? 0))).toBe(true);
      // A second copy in one session gives up before it shows any window, so two shown windows
      // mean that both copies got past that check.
      expect([a.child.exitCode, b.child.exitCode]).toEqual([null, null]);
    } finally {
      a.child.kill("SIGTERM");
      b.child.kill("SIGTERM");
      await Promise.all([a.exited, b.exited]);
      busA.stop();
      busB.stop();
    }
  });

  it("reports a shortcut another program holds and still starts", async () => {
    const holder = launch(homeEnv(newHome(), bus));
    await trayMenu(bus, holder.child.pid ?? 0);
    // Another session of the same user on the same display.
    const otherBus = await startBus();
    const late = launch(homeEnv(newHome(), otherBus));
    try {
      expect(await until(() => hasVisibleWindow(late.child.pid ?? 0))).toBe(true);
      expect(await until(async () => late.stderr().includes("Control+Shift+T"))).toBe(true);
      expect(late.stderr()).toMatch(/could not register the shortcut Control\+Shift\+T/);
      expect(late.child.exitCode).toBeNull();
    } finally {
      holder.child.kill("SIGTERM");
      late.child.kill("SIGTERM");
      await Promise.all([holder.exited, late.exited]);
      otherBus.stop();
    }
  });
});
