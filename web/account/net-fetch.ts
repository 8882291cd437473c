// The web platform's fetch over the native site proxy: every account and sync request leaves
// the page through `net_request`, which only reaches the maker's site.
import { commands, type NetRequest, type NetResponse } from "../desktop/commands";

/** Statuses whose responses cannot carry a body in the web platform's Response. */
const NULL_BODY_STATUSES = new Set([204, 205, 304]);

/**
 * fetch(input, init) over `net_request`. Only string bodies are sent. A refusal or a network
 * failure rejects with the native error text (a plain string). A response whose status cannot
 * carry a body (204, 205, 304) is built without one, so a sign-out or a deletion answered with
 * 204 succeeds instead of failing inside the Response constructor.
 */
export function makeNetFetch(
  request: (req: NetRequest) => Promise<NetResponse> = commands.netRequest,
): typeof fetch {
  return async (input, init) => {
    const url =
      typeof input === "string"
        ? input
        : input instanceof URL
          ? input.href
          : (input as Request).url;
    const headers: Record<string, string> = {};
    new Headers(init?.headers).forEach((value, name) => {
      headers[name] = value;
    });
    const method = (init?.method ?? "GET").toUpperCase();
    const body = typeof init?.body === "string" ? init.body : null;
    const res = await request({ url, method, headers, body });
    return new Response(NULL_BODY_STATUSES.has(res.status) ? null : res.body, {
      status: res.status,
      headers: res.headers,
    });
  };
}

export const netFetch: typeof fetch = makeNetFetch();
