// @vitest-environment happy-dom
import { describe, expect, it } from "vitest";
import type { PrefStorage } from "./prefs";
import { applyTheme, loadLaunchPrefs, saveLaunchPrefs, storedTheme } from "./preferences";

function memory(init: Record<string, string> = {}): PrefStorage & { data: Record<string, string> } {
  const data = { ...init };
  return {
    data,
    getItem: (key) => (key in data ? data[key]! : null),
    setItem: (key, value) => {
      data[key] = value;
    },
  };
}

const throwing: PrefStorage = {
  getItem: () => {
    throw new Error("denied");
  },
  setItem: () => {
    throw new Error("full");
  },
};

const KEY = "pelundra.desktop.prefs";
const DEFAULTS = { defaultSource: "auto", defaultTarget: "fas_Arab" };

describe("launch languages", () => {
  it.each([
    ["nothing stored", undefined],
    ["bad JSON", "{"],
    ["null", "null"],
    ["an array", '["spa_Latn"]'],
    ["a string", '"spa_Latn"'],
  ])("reads the defaults from %s", (_, stored) => {
    expect(loadLaunchPrefs(memory(stored === undefined ? {} : { [KEY]: stored }))).toEqual(
      DEFAULTS,
    );
  });

  it("reads the defaults when storage cannot be read", () => {
    expect(loadLaunchPrefs(throwing)).toEqual(DEFAULTS);
  });

  it("replaces unknown codes, refuses auto as a target and keeps other keys through a save", () => {
    const storage = memory({
      [KEY]: JSON.stringify({ defaultSource: "xxx_Latn", defaultTarget: "auto", extra: 7 }),
    });
    const prefs = loadLaunchPrefs(storage);
    expect(prefs).toEqual({ ...DEFAULTS, extra: 7 });
    saveLaunchPrefs({ ...prefs, defaultTarget: "spa_Latn" }, storage);
    expect(JSON.parse(storage.data[KEY]!)).toEqual({
      defaultSource: "auto",
      defaultTarget: "spa_Latn",
      extra: 7,
    });
  });

  it("keeps stored codes of the language table", () => {
    const storage = memory({
      [KEY]: JSON.stringify({ defaultSource: "eng_Latn", defaultTarget: "eng_Latn" }),
    });
    expect(loadLaunchPrefs(storage)).toEqual({
      defaultSource: "eng_Latn",
      defaultTarget: "eng_Latn",
    });
  });
});

describe("theme", () => {
  it.each([
    [{}, "system"],
    [{ "pelundra.theme": "dark" }, "dark"],
    [{ "pelundra.theme": "blue" }, "system"],
  ] as const)("reads %j as %s", (init, want) => {
    expect(storedTheme(memory(init))).toBe(want);
  });

  it("sets data-theme for light and dark, drops it for system, and stores the choice", () => {
    const root = document.createElement("html");
    const storage = memory();
    applyTheme("dark", root, storage);
    expect(root.getAttribute("data-theme")).toBe("dark");
    applyTheme("system", root, storage);
    expect(root.hasAttribute("data-theme")).toBe(false);
    expect(storage.data["pelundra.theme"]).toBe("system");
  });

  it("still shows the theme when storage refuses it", () => {
    const root = document.createElement("html");
    applyTheme("light", root, throwing);
    expect(root.getAttribute("data-theme")).toBe("light");
    expect(storedTheme(throwing)).toBe("system");
  });
});
