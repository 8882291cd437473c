// Rules that hold across the page code: each room imports only rooms below it and no modules
// import each other in a circle; the pure libraries stay free of views, the desktop bridge and
// storage; other folders use a library through its index; and no page module turns data into
// markup.
import { readFileSync, readdirSync } from "node:fs";
import { join, posix, relative } from "node:path";
import ts from "typescript";
import { describe, expect, it } from "vitest";

const WEB = new URL(".", import.meta.url).pathname;

/**
 * The rooms of the page code, lowest first. A module may import modules of its own room and of
 * rooms listed before it, never one listed after it. A room is a folder under web/, and under
 * tabs/ each tab's folder is a room of its own: the tabs share one level, so no tab imports
 * another (what two tabs need lives in ui/ or a library).
 */
const ROOMS: readonly (readonly string[])[] = [
  // The page side of the bridge to the desktop.
  ["desktop"],
  // Libraries: no views in them.
  ["pipeline"],
  ["formats"],
  ["stores"],
  ["account"],
  ["engine"],
  ["glossary"],
  ["pictures"],
  ["speech"],
  // What several tabs use, then the run display.
  ["ui"],
  ["run"],
  // One room per tab.
  [
    "tabs/translate",
    "tabs/subtitles",
    "tabs/dub",
    "tabs/documents",
    "tabs/pictures",
    "tabs/pdf",
    "tabs/batch",
    "tabs/glossary",
    "tabs/history",
    "tabs/settings",
  ],
  // The frame: template, tab switching, palette, drop routing, start-up, the quick panel and
  // the region pages.
  ["shell"],
];

/** Folders whose code is pure logic: no DOM, no storage, no bridge to the desktop. */
const PURE = ["pipeline", "formats"];
/** Folders that others must use through their index.ts. */
const FACADES = ["pipeline", "formats", "stores"];
/** Packages the pure folders may import. */
const PURE_PACKAGES = ["fflate", "chardet"];

interface Module {
  /** Path under web/, with forward slashes ("pipeline/translate.ts"). */
  path: string;
  source: string;
}

const isTest = (path: string) => path.endsWith(".test.ts");
const folderOf = (path: string) => (path.includes("/") ? path.slice(0, path.indexOf("/")) : "");

/** The room of a path under web/ ("tabs/pdf", "speech"), or "" for a file at web/'s top. */
function roomOf(path: string): string {
  const parts = path.split("/");
  if (parts.length < 2) return path.endsWith(".ts") ? "" : path;
  return parts[0] === "tabs" && parts.length > 2 ? `tabs/${parts[1]}` : parts[0]!;
}

/** The level of a room in ROOMS, or -1 for a folder the rule does not know. */
const levelOf = (room: string) => ROOMS.findIndex((level) => level.includes(room));

/** The import specifiers of a module, static and dynamic, re-exports included. */
function importsOf(source: string): string[] {
  return ts.preProcessFile(source, true, true).importedFiles.map((f) => f.fileName);
}

/**
 * The specifiers of the imports that load a module when this one runs: `import type` and
 * `export type` are left out, since the build erases them.
 */
function loadingImportsOf(source: string): string[] {
  const file = ts.createSourceFile("module.ts", source, ts.ScriptTarget.Latest);
  const found: string[] = [];
  for (const statement of file.statements) {
    if (ts.isImportDeclaration(statement) && !statement.importClause?.isTypeOnly) {
      if (ts.isStringLiteral(statement.moduleSpecifier)) found.push(statement.moduleSpecifier.text);
    } else if (ts.isExportDeclaration(statement) && !statement.isTypeOnly) {
      const specifier = statement.moduleSpecifier;
      if (specifier && ts.isStringLiteral(specifier)) found.push(specifier.text);
    }
  }
  for (const match of source.matchAll(/\bimport\(\s*["']([^"']+)["']\s*\)/g)) found.push(match[1]!);
  return found;
}

/** Where a relative specifier points, as a path under web/ ("../x" from the root leaves web). */
function resolveUnderWeb(from: string, specifier: string): string {
  return posix.normalize(posix.join(posix.dirname(from), specifier));
}

/** Imports of a pure module that leave the pure folders, or name a package it may not use. */
function impureImports(module: Module): string[] {
  if (!PURE.includes(folderOf(module.path)) || isTest(module.path)) return [];
  return importsOf(module.source).filter((specifier) => {
    if (!specifier.startsWith(".")) return !PURE_PACKAGES.includes(specifier);
    return !PURE.includes(folderOf(resolveUnderWeb(module.path, specifier)));
  });
}

/**
 * Imports of a module that go to a room above its own or beside it (another tab), or that come
 * from or go to a folder with no place in ROOMS. Tests may assemble the whole page, so only
 * their own room's place is checked, not what they import.
 */
function roomBreaches(module: Module): string[] {
  const room = roomOf(module.path);
  if (room === "") return [];
  const level = levelOf(room);
  if (level < 0) return [`(${room} has no place among the rooms)`];
  if (isTest(module.path)) return [];
  return importsOf(module.source).filter((specifier) => {
    if (!specifier.startsWith(".")) return false;
    const target = resolveUnderWeb(module.path, specifier);
    if (target.startsWith("../")) return false;
    const targetRoom = roomOf(target);
    if (targetRoom === room) return false;
    const targetLevel = levelOf(targetRoom);
    return targetLevel < 0 || targetLevel >= level;
  });
}

/** The module a relative specifier names, among the known paths ("x" → "x.ts", "x/index.ts"). */
function moduleNamed(from: string, specifier: string, paths: ReadonlySet<string>): string | null {
  const target = resolveUnderWeb(from, specifier);
  for (const candidate of [target, `${target}.ts`, `${target}/index.ts`])
    if (paths.has(candidate)) return candidate;
  return null;
}

/**
 * Every circle of loading imports among the modules, each as the paths around it. Type-only
 * imports load nothing and so make no circle; they still keep to the order of the rooms.
 */
function importCircles(modules: readonly Module[]): string[][] {
  const paths = new Set(modules.map((m) => m.path));
  const edges = new Map(
    modules.map((m) => [
      m.path,
      loadingImportsOf(m.source)
        .filter((s) => s.startsWith("."))
        .map((s) => moduleNamed(m.path, s, paths))
        .filter((p): p is string => p !== null),
    ]),
  );
  const circles: string[][] = [];
  const state = new Map<string, "open" | "done">();
  const stack: string[] = [];
  const visit = (path: string) => {
    state.set(path, "open");
    stack.push(path);
    for (const next of edges.get(path) ?? []) {
      if (state.get(next) === "open") circles.push([...stack.slice(stack.indexOf(next)), next]);
      else if (!state.has(next)) visit(next);
    }
    stack.pop();
    state.set(path, "done");
  };
  for (const path of [...paths].sort()) if (!state.has(path)) visit(path);
  return circles;
}

/** Imports that reach past another folder's index into one of its modules. */
function facadeBypasses(module: Module): string[] {
  return importsOf(module.source).filter((specifier) => {
    if (!specifier.startsWith(".")) return false;
    const target = resolveUnderWeb(module.path, specifier);
    const folder = folderOf(target);
    if (!FACADES.includes(folder) || folder === folderOf(module.path)) return false;
    return target.replace(/\.ts$/, "") !== `${folder}/index`;
  });
}

// Markup sinks. Clearing an element with an empty literal is the one use that carries no data.
const MARKUP_SINKS =
  /\.(?:inner|outer)HTML\s*\+?=(?!\s*(?:""|''|``)\s*;)|\binsertAdjacentHTML\s*\(|\bdocument\.write(?:ln)?\s*\(|\bcreateContextualFragment\s*\(|\.srcdoc\s*=/;

/** Lines of a page module that write markup. */
function markupWrites(module: Module): string[] {
  if (isTest(module.path)) return [];
  return module.source.split("\n").filter((line) => MARKUP_SINKS.test(line.replace(/\/\/.*$/, "")));
}

function pageModules(): Module[] {
  return readdirSync(WEB, { recursive: true, encoding: "utf8" })
    .filter((file) => file.endsWith(".ts"))
    .map((file) => ({
      path: relative(WEB, join(WEB, file)).split("\\").join("/"),
      source: readFileSync(join(WEB, file), "utf8"),
    }));
}

describe("the rules themselves", () => {
  it.each([
    ["glossary/a.ts", `import type { TopicHooks } from "../tabs/translate/topics";`, 1],
    ["tabs/batch/view.ts", `import { readAsBase64 } from "../pictures/view";`, 1],
    ["ui/texts.ts", `import { x } from "../shell/texts";`, 1],
    ["speech/a.ts", `import { saveBlob } from "../ui/download";`, 1],
    ["run/a.ts", `import { el } from "../ui/dom";`, 0],
    ["tabs/pdf/view.ts", `import { x } from "./extract";\nimport { y } from "../../ui/picker";`, 0],
    ["shell/tabs.ts", `import { pdfView } from "../tabs/pdf/view";`, 0],
    ["speech/hub.ts", `import hosts from "../../config/hosts.json";`, 0],
    ["speech/language.ts", `import { floresToBcp47 } from "../pipeline";`, 0],
    ["views/a.ts", `import { x } from "./b";`, 1],
    ["tabs/batch/view.test.ts", `import { x } from "../../shell/template";`, 0],
  ])("room breaches of %s: %j", (path, source, count) => {
    expect(roomBreaches({ path, source })).toHaveLength(count);
  });

  it("finds circles of imports, and only those", () => {
    const circles = importCircles([
      { path: "glossary/hooks.ts", source: `import { t } from "../tabs/translate/topics";` },
      { path: "speech/a.ts", source: `import { b } from "./b";` },
      {
        path: "speech/b.ts",
        source: `import type { A } from "./a";\nexport type { C } from "./a";`,
      },
      { path: "tabs/translate/topics.ts", source: `import { m } from "../../glossary/index";` },
      { path: "glossary/index.ts", source: `export { h } from "./hooks";` },
      { path: "ui/a.ts", source: `import { b } from "./b";` },
      { path: "ui/b.ts", source: `import { dom } from "./dom";` },
      { path: "ui/dom.ts", source: `` },
    ]);
    expect(circles).toEqual([
      ["glossary/hooks.ts", "tabs/translate/topics.ts", "glossary/index.ts", "glossary/hooks.ts"],
    ]);
  });

  it.each([
    ["pipeline/a.ts", `import { el } from "../ui/dom";`, ["../ui/dom"]],
    ["pipeline/a.ts", `import { invoke } from "../desktop/bridge";`, ["../desktop/bridge"]],
    ["formats/a.ts", `export { x } from "../run/run-status";`, ["../run/run-status"]],
    ["formats/a.ts", `const s = await import("../stores/index");`, ["../stores/index"]],
    ["pipeline/a.ts", `import { readFileSync } from "node:fs";`, ["node:fs"]],
    ["pipeline/a.ts", `import { x } from "./b";\nimport { y } from "../formats/index";`, []],
    ["formats/a.ts", `import { unzipSync } from "fflate";`, []],
    ["tabs/pdf/a.ts", `import { invoke } from "../../desktop/bridge";`, []],
  ])("impure imports of %s: %j", (path, source, expected) => {
    expect(impureImports({ path, source })).toEqual(expected);
  });

  it.each([
    ["tabs/pdf/a.ts", `import { translateText } from "../../pipeline/translate";`, 1],
    ["ui/a.ts", `import { getTranslationMemory } from "../stores/memory";`, 1],
    ["tabs/pdf/a.ts", `import { translateText } from "../../pipeline/index";`, 0],
    ["formats/core.ts", `import { floresToBcp47 } from "../pipeline/languages";`, 1],
    ["pipeline/a.ts", `import { x } from "./segment";`, 0],
  ])("index bypasses of %s: %j", (path, source, count) => {
    expect(facadeBypasses({ path, source })).toHaveLength(count);
  });

  it.each([
    [`node.innerHTML = text;`, 1],
    [`node.innerHTML += "<b>" + name + "</b>";`, 1],
    [`list.insertAdjacentHTML("beforeend", row);`, 1],
    [`frame.srcdoc = html;`, 1],
    [`node.innerHTML = "";`, 0],
    [`node.textContent = text; // not innerHTML = x`, 0],
  ])("markup writes in %j", (source, count) => {
    expect(markupWrites({ path: "ui/a.ts", source })).toHaveLength(count);
  });
});

describe("the page code", () => {
  const modules = pageModules();

  it("has the pure libraries and their indexes to check", () => {
    const paths = modules.map((m) => m.path);
    for (const folder of FACADES) expect(paths).toContain(`${folder}/index.ts`);
  });

  it("has a place among the rooms for every folder, and every room of the rule exists", () => {
    const rooms = new Set(modules.map((m) => roomOf(m.path)).filter((room) => room !== ""));
    expect([...rooms].filter((room) => levelOf(room) < 0)).toEqual([]);
    expect(ROOMS.flat().filter((room) => !rooms.has(room))).toEqual([]);
  });

  it("imports only from a room below, never from one above or from another tab", () => {
    const found = modules.flatMap((m) => roomBreaches(m).map((s) => `${m.path}: ${s}`));
    expect(found).toEqual([]);
  });

  it("has no modules that import each other in a circle", () => {
    const production = modules.filter((m) => !isTest(m.path));
    expect(importCircles(production).map((circle) => circle.join(" → "))).toEqual([]);
  });

  it("keeps the pipeline and the formats free of views, shell, desktop and storage code", () => {
    const found = modules.flatMap((m) => impureImports(m).map((s) => `${m.path}: ${s}`));
    expect(found).toEqual([]);
  });

  it("uses the pipeline, the formats and the stores through their index", () => {
    const found = modules.flatMap((m) => facadeBypasses(m).map((s) => `${m.path}: ${s}`));
    expect(found).toEqual([]);
  });

  it("never writes data into the page as markup", () => {
    const found = modules.flatMap((m) =>
      markupWrites(m).map((line) => `${m.path}: ${line.trim()}`),
    );
    expect(found).toEqual([]);
  });
});
