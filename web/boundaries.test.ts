// Rules that hold across the page code: the pure libraries stay free of views, the desktop
// bridge and storage; other folders use a library through its index; and no page module turns
// data into markup.
import { readFileSync, readdirSync } from "node:fs";
import { join, posix, relative } from "node:path";
import ts from "typescript";
import { describe, expect, it } from "vitest";

const WEB = new URL(".", import.meta.url).pathname;

/** Folders whose code is pure logic: no DOM, no storage, no bridge to the desktop. */
const PURE = ["pipeline", "formats"];
/** Folders that others must use through their index.ts. */
const FACADES = ["pipeline", "formats", "stores"];
/** Packages the pure folders may import. */
const PURE_PACKAGES = ["fflate"];

interface Module {
  /** Path under web/, with forward slashes ("pipeline/translate.ts"). */
  path: string;
  source: string;
}

const isTest = (path: string) => path.endsWith(".test.ts");
const folderOf = (path: string) => (path.includes("/") ? path.slice(0, path.indexOf("/")) : "");

/** The import specifiers of a module, static and dynamic, re-exports included. */
function importsOf(source: string): string[] {
  return ts.preProcessFile(source, true, true).importedFiles.map((f) => f.fileName);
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
    ["pipeline/a.ts", `import { el } from "../ui/dom";`, ["../ui/dom"]],
    ["pipeline/a.ts", `import { invoke } from "../desktop/bridge";`, ["../desktop/bridge"]],
    ["formats/a.ts", `export { x } from "../views/run";`, ["../views/run"]],
    ["formats/a.ts", `const s = await import("../stores/index");`, ["../stores/index"]],
    ["pipeline/a.ts", `import { readFileSync } from "node:fs";`, ["node:fs"]],
    ["pipeline/a.ts", `import { x } from "./b";\nimport { y } from "../formats/index";`, []],
    ["formats/a.ts", `import { unzipSync } from "fflate";`, []],
    ["views/a.ts", `import { invoke } from "../desktop/bridge";`, []],
  ])("impure imports of %s: %j", (path, source, expected) => {
    expect(impureImports({ path, source })).toEqual(expected);
  });

  it.each([
    ["views/a.ts", `import { translateText } from "../pipeline/translate";`, 1],
    ["views/a.ts", `import { getTranslationMemory } from "../stores/memory";`, 1],
    ["views/a.ts", `import { translateText } from "../pipeline/index";`, 0],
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
    expect(markupWrites({ path: "views/a.ts", source })).toHaveLength(count);
  });
});

describe("the page code", () => {
  const modules = pageModules();

  it("has the pure libraries and their indexes to check", () => {
    const paths = modules.map((m) => m.path);
    for (const folder of FACADES) expect(paths).toContain(`${folder}/index.ts`);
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
