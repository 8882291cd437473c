// @vitest-environment happy-dom
import { describe, expect, it } from "vitest";
import { el, setText } from "./dom";
import { definePref, parseJsonObject, type PrefStorage } from "./prefs";

describe("el", () => {
  it("puts hostile text in as text, never as markup", () => {
    const name = '<img src=x onerror="alert(1)">.docx';
    const row = el("li", { class: "row", title: name, hidden: true, "data-x": null }, name, 3);
    expect(row.querySelector("img")).toBeNull();
    expect(row.textContent).toBe(`${name}3`);
    expect(row.getAttribute("title")).toBe(name);
    expect(row.hasAttribute("hidden")).toBe(true);
    expect(row.hasAttribute("data-x")).toBe(false);
  });

  it("leaves an element whose text is unchanged alone", () => {
    const p = el("p", {}, "same");
    const node = p.firstChild;
    setText(p, "same");
    expect(p.firstChild).toBe(node);
    setText(p, "other");
    expect(p.textContent).toBe("other");
  });
});

describe("definePref", () => {
  const memory = (
    init: Record<string, string> = {},
  ): PrefStorage & { data: Record<string, string> } => ({
    data: { ...init },
    getItem(key) {
      return key in this.data ? this.data[key]! : null;
    },
    setItem(key, value) {
      this.data[key] = value;
    },
  });
  const broken: PrefStorage = {
    getItem: () => {
      throw new Error("denied");
    },
    setItem: () => {
      throw new Error("full");
    },
  };
  const theme = definePref<"light" | "dark" | "system">(
    "t",
    () => "system",
    (raw) => (raw === "light" || raw === "dark" ? raw : undefined),
  );
  const prefs = definePref("p", () => ({ a: 1 }), parseJsonObject);

  it.each([
    ["nothing stored", {}, "system"],
    ["a valid value", { t: "dark" }, "dark"],
    ["an unknown value", { t: "blue" }, "system"],
  ] as const)("reads %s", (_, init, want) => {
    expect(theme.read(memory(init))).toBe(want);
  });

  it.each(["{not json", "[1,2]", "null", '"text"'])("falls back for stored %s", (raw) => {
    expect(prefs.read(memory({ p: raw }))).toEqual({ a: 1 });
  });

  it("survives storage that throws", () => {
    expect(theme.read(broken)).toBe("system");
    expect(() => theme.write("dark", broken)).not.toThrow();
  });

  it("writes strings as they are and objects as JSON", () => {
    const s = memory();
    theme.write("light", s);
    prefs.write({ a: 2, extra: "kept" } as never, s);
    expect(s.data).toEqual({ t: "light", p: '{"a":2,"extra":"kept"}' });
  });
});
