import { describe, expect, it } from "vitest";
import type { NetRequest, NetResponse } from "../desktop/commands";
import { makeNetFetch } from "./net-fetch";
import { clientName } from "./site";

function proxy(answer: NetResponse | string) {
  const requests: NetRequest[] = [];
  const fetchFn = makeNetFetch(async (req) => {
    requests.push(req);
    if (typeof answer === "string") throw answer;
    return answer;
  });
  return { requests, fetchFn };
}

describe("netFetch", () => {
  it("maps the request onto net_request and its answer onto a Response", async () => {
    const p = proxy({ status: 404, headers: { "x-a": "1" }, body: '{"error":"not found"}' });
    const res = await p.fetchFn(new URL("https://site.test/api/sync/glossary"), {
      method: "put",
      headers: { "Content-Type": "application/json", "If-Match": "3" },
      body: "{}",
    });
    expect(p.requests).toEqual([
      {
        url: "https://site.test/api/sync/glossary",
        method: "PUT",
        headers: { "content-type": "application/json", "if-match": "3" },
        body: "{}",
      },
    ]);
    expect(res.status).toBe(404);
    expect(res.headers.get("x-a")).toBe("1");
    await expect(res.json()).resolves.toEqual({ error: "not found" });
  });

  it("sends GET without a body by default and drops bodies that are not text", async () => {
    const p = proxy({ status: 200, headers: {}, body: "" });
    await p.fetchFn("https://site.test/a");
    await p.fetchFn(new Request("https://site.test/b"), {
      method: "POST",
      body: new Uint8Array([1]),
    });
    expect(p.requests.map((r) => [r.url, r.method, r.body])).toEqual([
      ["https://site.test/a", "GET", null],
      ["https://site.test/b", "POST", null],
    ]);
  });

  it.each([204, 205, 304])("answers %i without a body instead of failing", async (status) => {
    const res = await proxy({ status, headers: {}, body: "" }).fetchFn("https://site.test/x");
    expect(res.status).toBe(status);
    await expect(res.text()).resolves.toBe("");
  });

  it("passes the proxy's refusal on as the plain string", async () => {
    const refusal = "refused: https://evil.test/ is not the Pelundra site";
    await expect(proxy(refusal).fetchFn("https://evil.test/")).rejects.toBe(refusal);
  });
});

describe("clientName", () => {
  it.each([
    ["Linux x86_64", "desktop-linux"],
    ["MacIntel", "desktop-macos"],
    ["Win32", "desktop-windows"],
    ["", "desktop-linux"],
  ])("%j → %s", (platform, name) => {
    expect(clientName(platform)).toBe(name);
  });
});
