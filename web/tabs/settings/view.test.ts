// @vitest-environment happy-dom
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { DiskUsage, EngineStatus } from "../../desktop/commands";
import { LANGUAGES } from "../../pipeline/index";
import { deferred } from "../../../tests/support/deferred";
import { NO_BROWSER_TEXT } from "./external-link";
import { initSettingsView, SETTINGS_VIEW_HTML, type SettingsDeps } from "./view";

const DIR = "/home/u/.pelundra/engine";
const FIRST_OTHER_THAN_ENGLISH = LANGUAGES.find((l) => l.flores !== "eng_Latn")!.flores;

const INSTALLED: EngineStatus = {
  platformSupported: true,
  cli: `${DIR}/pelundra-engine`,
  model: `${DIR}/madlad-q3km.gguf`,
  judge: `${DIR}/minilm-q4.gguf`,
  daemonLive: true,
  gpuLayers: 0,
  lastGpuLayers: 0,
  gpuLayersRequested: 0,
  modelBytes: 1405763008,
  judgeBytes: 124835104,
};

const REMOVED: EngineStatus = {
  ...INSTALLED,
  cli: null,
  model: null,
  judge: null,
  daemonLive: false,
  gpuLayers: null,
};

const FILES: DiskUsage = {
  bytes: 1_530_598_112 + 480_000,
  files: [
    { name: "madlad-q3km.gguf", bytes: 1405763008 },
    { name: "minilm-q4.gguf", bytes: 124835104 },
    { name: "pelundra-engine", bytes: 480_000 },
  ],
};
const EMPTY: DiskUsage = { bytes: 0, files: [] };

interface Fakes {
  status: () => Promise<EngineStatus>;
  usage: () => Promise<DiskUsage>;
  uninstall: () => Promise<number>;
}

function fakeCommands(f: Partial<Fakes> = {}) {
  return {
    engineStatus: vi.fn(f.status ?? (() => Promise.resolve(INSTALLED))),
    engineDiskUsage: vi.fn(f.usage ?? (() => Promise.resolve(FILES))),
    engineUninstall: vi.fn(f.uninstall ?? (() => Promise.resolve(FILES.bytes))),
    openExternal: vi.fn((_url: string) => Promise.resolve(null)),
  };
}

const $ = <T extends HTMLElement = HTMLElement>(id: string) => document.getElementById(id) as T;

/** The facts as shown: one "term: description" text per pair. */
const facts = () =>
  [...$("set-engine").querySelectorAll("dt")].map(
    (dt) => `${dt.textContent}: ${dt.nextElementSibling?.textContent}`,
  );

function open(commands = fakeCommands(), extra: Partial<SettingsDeps> = {}) {
  const panel = $("panel");
  SETTINGS_VIEW_HTML(panel);
  const onUninstalled = vi.fn();
  const view = initSettingsView({
    root: panel,
    commands,
    version: () => Promise.resolve("0.1.0"),
    onUninstalled,
    platform: "Linux x86_64",
    log: () => undefined,
    ...extra,
  });
  return { view, commands, onUninstalled };
}

beforeEach(() => {
  document.body.innerHTML = '<div id="panel"></div>';
  document.documentElement.removeAttribute("data-theme");
  localStorage.clear();
});

describe("the engine's facts", () => {
  it("lists an installed, running engine with its files, size and acceleration", async () => {
    const { view } = open();
    await view.refresh();
    expect(facts()).toEqual([
      "Engine: installed",
      "Language pack: installed",
      "Checker: installed — Best checks every sentence against the original",
      "On disk: 1.53 GB in 3 files",
      "Engine running now: yes",
      "Acceleration: CPU — the processor is doing the workThe graphics card was not asked for on this machine.",
    ]);
    const why = $("set-engine").querySelector("dd:last-child .hint.set-facts__why");
    expect(why?.previousSibling?.nodeName).toBe("BR");
    expect($("set-remove").hidden).toBe(false);
    expect($("set-remove").textContent).toBe("Remove language pack and engine (1.53 GB)");
  });

  it.each([
    {
      name: "nothing installed",
      status: REMOVED,
      usage: EMPTY as DiskUsage | string,
      want: [
        "Engine: not installed",
        "Language pack: not installed",
        "Checker: not installed — Best runs its guards only; the checker downloads the next time Pelundra opens",
        "On disk: nothing installed",
        "Engine running now: no — it starts with the next translation",
        "Acceleration: CPU — the processor is doing the workThe graphics card was not asked for on this machine.",
      ],
      remove: { hidden: true, text: "Remove" },
    },
    {
      name: "one partial file, never started",
      status: { ...REMOVED, lastGpuLayers: null },
      usage: { bytes: 64 << 20, files: [{ name: "madlad-q3km.gguf", bytes: 64 << 20 }] },
      want: [
        "Engine: not installed",
        "Language pack: not installed",
        "Checker: not installed — Best runs its guards only; the checker downloads the next time Pelundra opens",
        "On disk: 67 MB in 1 file",
        "Engine running now: no — it starts with the next translation",
      ],
      remove: { hidden: false, text: "Remove language pack and engine (67 MB)" },
    },
    {
      name: "a disk listing that fails",
      status: INSTALLED,
      usage: "listing failed",
      want: [
        "Engine: installed",
        "Language pack: installed",
        "Checker: installed — Best checks every sentence against the original",
        "Engine running now: yes",
        "Acceleration: CPU — the processor is doing the workThe graphics card was not asked for on this machine.",
      ],
      // The button stays as the markup left it.
      remove: { hidden: true, text: "Remove language pack and engine" },
    },
  ])("lists $name", async ({ status, usage, want, remove }) => {
    const { view } = open(
      fakeCommands({
        status: () => Promise.resolve(status),
        usage: () => (typeof usage === "string" ? Promise.reject(usage) : Promise.resolve(usage)),
      }),
    );
    await view.refresh();
    expect(facts()).toEqual(want);
    expect({ hidden: $("set-remove").hidden, text: $("set-remove").textContent }).toEqual(remove);
  });

  it("shows a status that cannot be read as its only fact, as text", async () => {
    const { view } = open(
      fakeCommands({ status: () => Promise.reject("bridge gone <img src=x onerror=alert(1)>") }),
    );
    await view.refresh();
    expect(facts()).toEqual([
      "Engine: could not be read (bridge gone <img src=x onerror=alert(1)>)",
    ]);
    expect($("set-engine").querySelector("img")).toBeNull();
  });

  it("keeps only the newest refresh when an older answer arrives late", async () => {
    const slow = deferred<EngineStatus>();
    const answers = [slow.promise, Promise.resolve(REMOVED)];
    const { view } = open(
      fakeCommands({ status: () => answers.shift()!, usage: () => Promise.resolve(EMPTY) }),
    );
    await view.refresh();
    slow.resolve(INSTALLED);
    await slow.promise;
    await new Promise((r) => setTimeout(r, 0));
    expect(facts()[0]).toBe("Engine: not installed");
    expect($("set-engine").querySelectorAll("dt")).toHaveLength(6);
  });
});

describe("removing the engine", () => {
  it.each([
    ["Keep", () => $("set-remove-no").click()],
    [
      "Escape",
      () =>
        document.activeElement!.dispatchEvent(
          new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true }),
        ),
    ],
  ])("asks first, and %s changes nothing", async (_, answer) => {
    const { view, commands } = open();
    await view.refresh();
    $("set-remove").focus();
    $("set-remove").click();
    expect($("set-confirm").hidden).toBe(false);
    expect($("set-remove").hidden).toBe(true);
    expect($("set-confirm").textContent).toContain(
      "Really remove? Translation stops working until the pack is downloaded again — nothing is ever sent to a server instead.",
    );
    // The button that asked is gone meanwhile; the safe answer has the focus.
    expect(document.activeElement).toBe($("set-remove-no"));
    answer();
    expect($("set-confirm").hidden).toBe(true);
    expect($("set-remove").hidden).toBe(false);
    expect(document.activeElement).toBe($("set-remove"));
    expect(commands.engineUninstall).not.toHaveBeenCalled();
  });

  it("removes once, reads the facts again, tells what was freed and goes back to first run", async () => {
    const removal = deferred<number>();
    let removed = false;
    const commands = fakeCommands({
      status: () => Promise.resolve(removed ? REMOVED : INSTALLED),
      usage: () => Promise.resolve(removed ? EMPTY : FILES),
      uninstall: () => removal.promise,
    });
    const { view, onUninstalled } = open(commands);
    await view.refresh();
    $("set-remove").click();
    $("set-remove-yes").click();
    $("set-remove-yes").click();
    expect(commands.engineUninstall).toHaveBeenCalledTimes(1);
    removed = true;
    removal.resolve(FILES.bytes);
    await vi.waitFor(() => expect(onUninstalled).toHaveBeenCalledTimes(1));
    expect($("set-error").hidden).toBe(false);
    expect($("set-error").textContent).toBe(
      "Removed — 1.53 GB freed. Pelundra is back to its first-run screen.",
    );
    expect(facts()).toContain("On disk: nothing installed");
    expect($("set-remove").hidden).toBe(true);
    expect($("set-confirm").hidden).toBe(true);
  });

  it("says what could not be removed and offers the button again", async () => {
    let calls = 0;
    const commands = fakeCommands({
      status: () => Promise.resolve(++calls > 1 ? { ...INSTALLED, cli: null } : INSTALLED),
      uninstall: () =>
        Promise.reject(
          `some files could not be removed (close Pelundra and try again): ${DIR}/madlad-q3km.gguf: Permission denied`,
        ),
    });
    const { view, onUninstalled } = open(commands);
    await view.refresh();
    $("set-remove").click();
    $("set-remove-yes").click();
    await vi.waitFor(() => expect($("set-error").hidden).toBe(false));
    expect($("set-error").textContent).toBe(
      `Could not remove everything: some files could not be removed (close Pelundra and try again): ${DIR}/madlad-q3km.gguf: Permission denied`,
    );
    expect($("set-confirm").hidden).toBe(true);
    expect($("set-remove").hidden).toBe(false);
    expect(($("set-remove-yes") as HTMLButtonElement).disabled).toBe(false);
    expect(facts()[0]).toBe("Engine: not installed");
    expect(onUninstalled).not.toHaveBeenCalled();
  });
});

describe("preferences", () => {
  it("shows the stored theme and applies a new one", () => {
    localStorage.setItem("pelundra.theme", "blue");
    open();
    const theme = $<HTMLSelectElement>("set-theme");
    expect(theme.value).toBe("system");
    expect([...theme.options].map((o) => `${o.value}=${o.text}`)).toEqual([
      "system=Follow the system",
      "light=Light",
      "dark=Dark",
    ]);
    theme.value = "dark";
    theme.dispatchEvent(new Event("change"));
    expect(document.documentElement.getAttribute("data-theme")).toBe("dark");
    expect(localStorage.getItem("pelundra.theme")).toBe("dark");
  });

  it("offers detection only as the source and names languages in both tongues", () => {
    open();
    const from = [...$<HTMLSelectElement>("set-from").options];
    const to = [...$<HTMLSelectElement>("set-to").options];
    expect(from[0]).toMatchObject({ value: "auto", text: "Detect language" });
    expect(from.slice(1).map((o) => o.value)).toEqual(to.map((o) => o.value));
    expect(to.find((o) => o.value === "eng_Latn")?.text).toBe("English");
    expect(to.find((o) => o.value === "deu_Latn")?.text).toBe("German · Deutsch");
  });

  it.each([
    ["bad JSON", "{defaultSource:"],
    ["null", "null"],
    ["an array", '["deu_Latn"]'],
    ["a string", '"deu_Latn"'],
  ])("opens with the defaults when the stored languages are %s", (_, stored) => {
    localStorage.setItem("pelundra.desktop.prefs", stored);
    open();
    expect($<HTMLSelectElement>("set-from").value).toBe("auto");
    const to = $<HTMLSelectElement>("set-to");
    expect(to.value).toBe(FIRST_OTHER_THAN_ENGLISH);
    to.value = "fra_Latn";
    to.dispatchEvent(new Event("change"));
    expect(JSON.parse(localStorage.getItem("pelundra.desktop.prefs")!)).toEqual({
      defaultSource: "auto",
      defaultTarget: "fra_Latn",
    });
  });

  it("replaces unusable stored languages and keeps the other stored keys on save", () => {
    localStorage.setItem(
      "pelundra.desktop.prefs",
      JSON.stringify({ defaultSource: "xxx_Latn", defaultTarget: "auto", window: "wide" }),
    );
    open();
    const from = $<HTMLSelectElement>("set-from");
    expect(from.value).toBe("auto");
    expect($<HTMLSelectElement>("set-to").value).toBe(FIRST_OTHER_THAN_ENGLISH);
    from.value = "deu_Latn";
    from.dispatchEvent(new Event("change"));
    expect(JSON.parse(localStorage.getItem("pelundra.desktop.prefs")!)).toEqual({
      defaultSource: "deu_Latn",
      defaultTarget: FIRST_OTHER_THAN_ENGLISH,
      window: "wide",
    });
  });
});

describe("help and version", () => {
  it("opens a help page in the system browser", () => {
    const { commands } = open();
    const links = [...document.querySelectorAll<HTMLButtonElement>(".set-help__link")];
    expect(links.map((b) => b.textContent)).toEqual([
      "Guide — how it works",
      "When something goes wrong",
      "What’s new",
      "Support",
      "Privacy",
    ]);
    links[1]!.click();
    expect(commands.openExternal).toHaveBeenCalledWith(links[1]!.dataset.url);
    expect(links[1]!.dataset.url).toMatch(/^https:\/\/[^/]+\/docs\/troubleshooting$/);
  });

  it("says so when no browser opens a help page, with its address to copy", async () => {
    const commands = fakeCommands();
    commands.openExternal.mockImplementation(() =>
      Promise.reject("xdg-open ended with exit status 3"),
    );
    const logged: unknown[][] = [];
    open(commands, { log: (...args) => logged.push(args) });
    const links = [...document.querySelectorAll<HTMLButtonElement>(".set-help__link")];
    links[0]!.focus();
    links[0]!.click();
    const note = await vi.waitFor(() => $("set-help-unopened") ?? Promise.reject("no note"));
    expect(note.getAttribute("role")).toBe("alert");
    expect(note.textContent).toBe(NO_BROWSER_TEXT);
    expect($<HTMLInputElement>("set-help-unopened-address").value).toBe(links[0]!.dataset.url);
    expect(note.previousElementSibling).toBe($("set-help"));
    expect(document.activeElement).toBe(links[0]);
    expect(logged).toEqual([
      ["[settings] link did not open:", "xdg-open ended with exit status 3"],
    ]);

    // The next link that opens takes the note away; one that does not shows its own address.
    commands.openExternal.mockImplementation(() => Promise.resolve(null));
    links[1]!.click();
    expect($("set-help-unopened")).toBeNull();
    commands.openExternal.mockImplementation(() => Promise.reject("no method"));
    links[2]!.click();
    await vi.waitFor(() =>
      expect($<HTMLInputElement>("set-help-unopened-address")?.value).toBe(links[2]!.dataset.url),
    );
    expect(document.querySelectorAll("#set-help-unopened")).toHaveLength(1);
  });

  it.each([
    ["a version", () => Promise.resolve("0.1.0"), "Pelundra 0.1.0 · Linux · 3bd567d90"],
    ["no version", () => Promise.reject("no version"), "Pelundra · Linux · 3bd567d90"],
  ])("writes the version line with %s", async (_, version, want) => {
    open(fakeCommands(), { version });
    await vi.waitFor(() => expect($("set-version").textContent).toBe(want));
  });
});
