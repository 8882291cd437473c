// The stylesheet in the real web view: themes against the desktop's colour preference, the hidden
// rule, reduced motion and right-to-left selects, plus screenshots of every component for people.
import { mkdirSync, mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { decodePng } from "../../tools/png.mjs";
import { removeHome, startApp, type AppHandle } from "./harness";

const GALLERY = readFileSync(join(import.meta.dirname, "fixtures/style-gallery.html"), "utf8");

interface Desktop {
  dark: boolean;
  reducedMotion: boolean;
}

// WebKitGTK takes prefers-color-scheme and prefers-reduced-motion from the GTK settings, which
// GTK reads from settings.ini when no settings daemon runs (as under Xvfb).
async function startOnDesktop(desktop: Desktop): Promise<AppHandle> {
  const home = mkdtempSync(join(tmpdir(), "pelundra-e2e-"));
  mkdirSync(join(home, ".config/gtk-3.0"), { recursive: true });
  writeFileSync(
    join(home, ".config/gtk-3.0/settings.ini"),
    [
      "[Settings]",
      `gtk-application-prefer-dark-theme=${desktop.dark ? 1 : 0}`,
      `gtk-enable-animations=${desktop.reducedMotion ? 0 : 1}`,
      "",
    ].join("\n"),
  );
  const app = await startApp({ home, env: { GTK_THEME: "Adwaita" } });
  const seen = await app.execute<[boolean, boolean]>(
    `return [matchMedia("(prefers-color-scheme: dark)").matches,
             matchMedia("(prefers-reduced-motion: reduce)").matches]`,
  );
  expect(seen, "the web view reports the desktop setting").toEqual([
    desktop.dark,
    desktop.reducedMotion,
  ]);
  await app.execute(
    `document.getElementById("app").innerHTML = arguments[0];
     window.__computed = (selector, property, pseudo) =>
       getComputedStyle(document.querySelector(selector), pseudo ?? null).getPropertyValue(property);
     // A token's value as the engine resolves it, on a throwaway element.
     window.__token = (token, property) => {
       const probe = document.createElement("div");
       probe.style.setProperty(property, "var(" + token + ")");
       document.body.append(probe);
       const value = getComputedStyle(probe).getPropertyValue(property);
       probe.remove();
       return value;
     };`,
    GALLERY,
  );
  return {
    ...app,
    dispose: async () => {
      await app.dispose();
      removeHome(home);
    },
  };
}

// Starts the app on that desktop for the tests of one describe block.
function appOnDesktop(desktop: Desktop): () => AppHandle {
  let app: AppHandle | undefined;
  beforeAll(async () => {
    app = await startOnDesktop(desktop);
  });
  afterAll(async () => {
    await app?.dispose();
  });
  return () => {
    if (!app) throw new Error("the application did not start");
    return app;
  };
}

// A few tokens of each kind, as the engine prints them, in the light and the dark theme.
const TOKENS: { token: string; property: string; light: string; dark: string }[] = [
  { token: "--cm-bg", property: "color", light: "rgb(246, 244, 239)", dark: "rgb(11, 14, 19)" },
  { token: "--cm-ink", property: "color", light: "rgb(18, 22, 29)", dark: "rgb(241, 238, 231)" },
  {
    token: "--cm-surface",
    property: "color",
    light: "rgb(255, 254, 251)",
    dark: "rgb(20, 25, 36)",
  },
  {
    token: "--cm-line-strong",
    property: "color",
    light: "rgba(18, 22, 29, 0.32)",
    dark: "rgba(241, 238, 231, 0.32)",
  },
  { token: "--cm-err", property: "color", light: "rgb(179, 56, 47)", dark: "rgb(224, 104, 94)" },
  {
    token: "--cm-shadow-float",
    property: "box-shadow",
    light: "rgba(18, 22, 29, 0.06) 0px 1px 2px 0px, rgba(18, 22, 29, 0.18) 0px 8px 20px -10px",
    dark: "rgba(0, 0, 0, 0.4) 0px 1px 2px 0px, rgba(0, 0, 0, 0.55) 0px 8px 20px -10px",
  },
];

// Without data-theme the page shows the system's theme; with it, the theme it names.
async function expectThemes(app: AppHandle, system: "light" | "dark") {
  const cases: [attribute: "light" | "dark" | null, shown: "light" | "dark", scheme: string][] = [
    [null, system, "light dark"],
    ["light", "light", "light"],
    ["dark", "dark", "dark"],
  ];
  for (const [attribute, shown, scheme] of cases) {
    await app.execute(
      `const root = document.documentElement;
       if (arguments[0]) root.setAttribute("data-theme", arguments[0]);
       else root.removeAttribute("data-theme");`,
      attribute,
    );
    await expectTheme(app, shown, scheme);
  }
  await app.execute(`document.documentElement.removeAttribute("data-theme")`);
}

async function expectTheme(app: AppHandle, theme: "light" | "dark", colorScheme: string) {
  for (const { token, property, light, dark } of TOKENS) {
    const value = await app.execute<string>(
      `return __token(arguments[0], arguments[1])`,
      token,
      property,
    );
    expect(value, token).toBe(theme === "light" ? light : dark);
  }
  // The page itself and its native controls follow the same scheme.
  expect(await app.execute(`return __computed("body", "background-color")`)).toBe(
    theme === "light" ? TOKENS[0]?.light : TOKENS[0]?.dark,
  );
  expect(await app.execute(`return __computed(".cm-field", "color-scheme")`)).toBe(colorScheme);
}

// Elements that animate while their state is on.
const ANIMATED: { what: string; selector: string; pseudo?: string; name: string }[] = [
  { what: "the working result pane", selector: "#result-pane", pseudo: "::before", name: "sweep" },
  { what: "the recording microphone", selector: "#mic", name: "pulse" },
  { what: "the palette backdrop", selector: "#cmdk", name: "cmdk-in" },
  { what: "the palette panel", selector: ".cmdk__panel", name: "cmdk-rise" },
  {
    what: "a run dot on the design system's pulse",
    selector: "#motion-probe",
    name: "cm-chip-pulse",
  },
];

// A window large enough for the whole gallery, which may use all of its width.
async function spreadGallery(app: AppHandle) {
  await app.setWindowRect(1900, 1900);
  await app.execute(`document.getElementById("app").style.maxWidth = "none"`);
}

async function startEverything(app: AppHandle) {
  await app.execute(
    `document.getElementById("result-pane").classList.add("is-working");
     document.getElementById("mic").classList.add("recording");
     document.getElementById("cmdk").hidden = false;
     const dot = document.createElement("span");
     dot.id = "motion-probe";
     dot.style.animation = "cm-chip-pulse 2.2s var(--cm-ease-inout) infinite";
     document.body.append(dot);`,
  );
}

async function animationNames(app: AppHandle): Promise<Record<string, string>> {
  const names: Record<string, string> = {};
  for (const { what, selector, pseudo } of ANIMATED) {
    names[what] = await app.execute<string>(
      `return __computed(arguments[0], "animation-name", arguments[1])`,
      selector,
      pseudo,
    );
  }
  return names;
}

describe("on a light desktop with animations", () => {
  const app = appOnDesktop({ dark: false, reducedMotion: false });

  it("ships one stylesheet with every import inlined", async () => {
    const imports = await app().execute<number[]>(
      `return [...document.styleSheets].map(
         (s) => [...s.cssRules].filter((r) => r instanceof CSSImportRule).length)`,
    );
    expect(imports).toEqual([0]);
  });

  it("follows the system, and data-theme overrides it", () => expectThemes(app(), "light"));

  it("keeps an element with the hidden attribute hidden whatever display its view gives it", async () => {
    const cases: [selector: string, shown: string][] = [
      ["#view-docs", "flex"],
      ["#pics-view", "flex"],
      [".pics-row", "grid"],
      ["#error", "flex"],
      ["#install", "flex"],
      ["#progress-wrap", "grid"],
      ["#chip", "flex"],
      ["#subs-cues", "grid"],
    ];
    for (const [selector, shown] of cases) {
      const [visible, hidden] = await app().execute<[string, string]>(
        `const el = document.querySelector(arguments[0]);
         const before = getComputedStyle(el).display;
         el.hidden = true;
         const after = getComputedStyle(el).display;
         el.hidden = false;
         return [before, after];`,
        selector,
      );
      expect(visible, selector).toBe(shown);
      expect(hidden, selector).toBe("none");
    }
  });

  it("animates the working pane, the recording microphone and the palette", async () => {
    await startEverything(app());
    const names = await animationNames(app());
    expect(names).toEqual(Object.fromEntries(ANIMATED.map((a) => [a.what, a.name])));
    expect(await app().execute(`return __computed(".cm-btn", "transition-duration")`)).toContain(
      "0.14s",
    );
    await app().execute(
      `document.getElementById("cmdk").hidden = true;
       document.getElementById("result-pane").classList.remove("is-working");
       document.getElementById("mic").classList.remove("recording");`,
    );
  });

  it("draws the select chevron at the end of the line, which is the start in right-to-left", async () => {
    // Four empty selects on a plain surface: the only dark pixels inside each are its chevron.
    const boxes = await app().execute<
      { name: string; rtl: boolean; x: number; y: number; w: number; h: number }[]
    >(
      `const tray = document.createElement("div");
       tray.id = "chevron-probe";
       tray.style.cssText = "position:fixed;inset:0 auto auto 0;z-index:999;display:grid;gap:12px;" +
         "padding:16px;background:var(--cm-surface)";
       const probes = [["app select", false, ""], ["app select", true, ""],
                       ["cm-field", false, "cm-field"], ["cm-field", true, "cm-field"]];
       for (const [name, rtl, cls] of probes) {
         const select = document.createElement("select");
         select.className = cls;
         select.style.width = "240px";
         select.append(new Option("", ""));
         const line = document.createElement("div");
         if (rtl) line.dir = "rtl";
         line.append(select);
         tray.append(line);
       }
       document.body.append(tray);
       return [...tray.querySelectorAll("select")].map((s, i) => {
         const r = s.getBoundingClientRect();
         return { name: probes[i][0], rtl: probes[i][1], x: r.x, y: r.y, w: r.width, h: r.height };
       });`,
    );
    const width = await app().execute<number>(`return window.innerWidth`);
    const png = decodePng(readFileSync(await app().screenshot("styles-select-chevrons")));
    await app().execute(`document.getElementById("chevron-probe").remove()`);
    const scale = png.width / width;
    for (const box of boxes) {
      let sum = 0;
      let count = 0;
      for (let y = Math.ceil((box.y + 3) * scale); y < (box.y + box.h - 3) * scale; y++) {
        for (let x = Math.ceil((box.x + 3) * scale); x < (box.x + box.w - 3) * scale; x++) {
          const i = (y * png.width + x) * 4;
          const luma = 0.3 * png.rgba[i]! + 0.59 * png.rgba[i + 1]! + 0.11 * png.rgba[i + 2]!;
          if (luma < 140) {
            sum += x / scale - box.x;
            count++;
          }
        }
      }
      const where = `${box.name}${box.rtl ? " in right-to-left" : ""}`;
      expect(count, `${where}: chevron pixels`).toBeGreaterThan(6);
      const centre = sum / count / box.w;
      if (box.rtl) expect(centre, where).toBeLessThan(0.2);
      else expect(centre, where).toBeGreaterThan(0.8);
    }
  });

  it("adds a button's two offset properties to its transform", async () => {
    const transforms = await app().execute<[string, string]>(
      `const btn = document.querySelector(".cm-btn");
       btn.style.transition = "none";
       const rest = getComputedStyle(btn).transform;
       btn.style.setProperty("--cm-btn-x", "3px");
       btn.style.setProperty("--cm-btn-y", "-2px");
       const moved = getComputedStyle(btn).transform;
       btn.style.removeProperty("--cm-btn-x");
       btn.style.removeProperty("--cm-btn-y");
       btn.style.removeProperty("transition");
       return [rest, moved];`,
    );
    expect(transforms).toEqual(["matrix(1, 0, 0, 1, 0, 0)", "matrix(1, 0, 0, 1, 3, -2)"]);
  });

  it("writes a screenshot of every component in the light theme", async () => {
    await spreadGallery(app());
    await app().screenshot("styles-gallery-light");
    await app().execute(`document.querySelector(".batch-editor").hidden = false`);
    await app().screenshot("styles-batch-editor-light");
    await app().execute(
      `document.querySelector(".batch-editor").hidden = true;
       document.getElementById("cmdk").hidden = false;`,
    );
    await app().screenshot("styles-palette-light");
  });
});

describe("on a dark desktop", () => {
  const app = appOnDesktop({ dark: true, reducedMotion: false });

  it("follows the system, and data-theme overrides it", () => expectThemes(app(), "dark"));

  it("writes a screenshot of every component in the dark theme", async () => {
    await spreadGallery(app());
    await app().screenshot("styles-gallery-dark");
    await app().execute(`document.getElementById("cmdk").hidden = false`);
    await app().screenshot("styles-palette-dark");
  });
});

describe("on a desktop that asks for reduced motion", () => {
  const app = appOnDesktop({ dark: false, reducedMotion: true });

  it("runs no animation and makes transitions instant", async () => {
    await startEverything(app());
    const names = await animationNames(app());
    expect(names).toEqual(Object.fromEntries(ANIMATED.map((a) => [a.what, "none"])));
    const durations = await app().execute<string[]>(
      `return [__computed(".cm-btn", "transition-duration"),
               __computed("#progress-bar", "transition-duration"),
               __token("--cm-dur-sweep", "transition-duration")]`,
    );
    for (const d of durations) expect(new Set(d.split(", ")), d).toEqual(new Set(["0s"]));
  });
});
