import { describe, expect, it } from "vitest";
import { checkAccess, DIRECTIVE_ORDER, resolveDirectives, scriptDigest } from "./gen-config.mjs";

describe("configuration generator", () => {
  it("fills host slots and refuses a wrong order or a host that is not a bare origin", () => {
    const directives = DIRECTIVE_ORDER.map((d) => [d, "'self'"]);
    directives[3] = ["script-src", "'self'", "{cdn}"];
    expect(resolveDirectives(directives, { cdn: "https://cdn.test" })[3]).toEqual({
      name: "script-src",
      sources: ["'self'", "https://cdn.test"],
    });
    expect(() =>
      resolveDirectives(directives.slice().reverse(), { cdn: "https://cdn.test" }),
    ).toThrow(/in order/);
    // A list fills the slot with each of its hosts: a hub and the hosts it redirects to.
    const listed = resolveDirectives(directives, {
      cdn: ["https://hub.test", "https://*.files.test"],
    });
    expect(listed[3]!.sources).toEqual(["'self'", "https://hub.test", "https://*.files.test"]);
    for (const bad of [
      undefined,
      "https://cdn.test/path",
      "cdn.test",
      "https://a; script-src *",
      [],
      ["https://ok.test", "https://a; script-src *"],
    ]) {
      expect(() => resolveDirectives(directives, { cdn: bad })).toThrow(/bare origin/);
    }
  });

  it("checks rule counts per module and the three labels of every rule", () => {
    const rule = (module: string, command: string, windows = ["main", "ocr", "quick"]) => ({
      module,
      command,
      windows,
    });
    const good = { expectedPerModule: { a: 2 }, rules: [rule("a", "a.x"), rule("a", "a.y")] };
    expect(() => checkAccess(good)).not.toThrow();
    expect(() => checkAccess({ ...good, expectedPerModule: { a: 3 } })).toThrow(/has 2 rules/);
    expect(() =>
      checkAccess({ ...good, rules: [rule("a", "a.x"), rule("a", "a.y", ["main"])] }),
    ).toThrow(/exactly/);
    expect(() => checkAccess({ ...good, rules: [rule("a", "a.x"), rule("a", "a.x")] })).toThrow(
      /twice/,
    );
  });

  it("writes digests in the policy's hash-source form", () => {
    const d = scriptDigest("alert(1)");
    expect(d).toMatch(/^'sha256-[A-Za-z0-9+/]{43}='$/);
    expect(d).toHaveLength(53);
  });
});
