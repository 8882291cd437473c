// Where speech models and voices come from: the model hub named in the configuration (its large
// files are redirected to download hosts listed beside it, which the page's policy allows), and
// what a download that breaks on the way says instead of the web view's bare "Load failed".

import hosts from "../../config/hosts.json";
import { isAbortError } from "./abort";

/** The configured model hub, as an origin. */
export const MODEL_HUB: string = hosts.modelHub;

/**
 * Local-storage key through which a WebDriver session points the downloads at a local stand-in.
 * Read only while the page is driven by automation, so a user's page always asks the configured
 * hub (and the page's policy allows nothing but it, its download hosts and one loopback port).
 */
export const AUTOMATION_MODEL_HUB_KEY = "pelundra.automation.modelHub";

/** The hub this page downloads from, with a trailing slash as the speech library wants it. */
export function modelHubAddress(
  storage: Pick<Storage, "getItem"> | undefined = globalThis.localStorage,
  driven: boolean = globalThis.navigator?.webdriver === true,
): string {
  let hub = MODEL_HUB;
  if (driven) {
    try {
      hub = storage?.getItem(AUTOMATION_MODEL_HUB_KEY) || MODEL_HUB;
    } catch {
      // No storage: the configured hub.
    }
  }
  return hub.replace(/\/*$/, "/");
}

type Fetch = (input: string | URL | Request, init?: RequestInit) => Promise<Response>;

const addressOf = (input: string | URL | Request) =>
  typeof input === "string" ? input : input instanceof URL ? input.href : input.url;

/** The name of the errors made by `downloadFailure`. */
export const DOWNLOAD_FAILURE = "DownloadFailure";

/** A download that the network broke off: which file, from where, and that a retry resumes. */
export function downloadFailure(address: string): Error {
  let file = address;
  let host = "";
  try {
    const url = new URL(address);
    host = url.host;
    file = decodeURIComponent(url.pathname).replace(/^.*?\/resolve\/[^/]+\//, "");
  } catch {
    // Not an address: name it whole.
  }
  const error = new Error(
    `the download of ${file}${host ? ` from ${host}` : ""} broke off — the connection failed or was refused. Retrying keeps the files already downloaded.`,
  );
  error.name = DOWNLOAD_FAILURE;
  return error;
}

/**
 * The download failure an error is or carries: the web view hands a body's failure on as a
 * TypeError whose message is that failure as text ("DownloadFailure: the download of …").
 */
export function asDownloadFailure(error: unknown): Error | null {
  const e = error as { name?: unknown; message?: unknown } | null;
  if (e?.name === DOWNLOAD_FAILURE) return error as Error;
  const carried = new RegExp(`${DOWNLOAD_FAILURE}: (.+)$`, "s").exec(String(e?.message ?? ""));
  if (!carried) return null;
  const unwrapped = new Error(carried[1]);
  unwrapped.name = DOWNLOAD_FAILURE;
  return unwrapped;
}

/** What people are told when the speech model's download broke off. */
export const SPEECH_MODEL_DOWNLOAD_FAILED =
  "The speech model could not be downloaded. Check the connection and try again.";

/** What people are told when the hub answered a web page (a sign-in page, say) for a file. */
export const SPEECH_MODEL_WEB_PAGE =
  "The model server sent a web page instead of the speech model. Try again later; the files already downloaded are kept.";

/** Whether a failed download was answered with a web page instead of the file. */
export function answeredWithWebPage(error: unknown): boolean {
  return /returned an HTML page/i.test(
    String((error as { message?: unknown } | null)?.message ?? error),
  );
}

/** What the log says of a failed install: the broken download, else the error's own text. */
export function installFailureReason(error: unknown): string {
  return (
    asDownloadFailure(error)?.message ??
    String((error as { message?: unknown } | null)?.message ?? error)
  );
}

/** What people are told when a voice's download broke off. */
export const VOICE_DOWNLOAD_FAILED =
  "The voice could not be downloaded. Check the connection and try again.";

/** What people are told when the hub answered a web page for one of a voice's files. */
export const VOICE_WEB_PAGE =
  "The model server sent a web page instead of the voice. Try again later; the files already downloaded are kept.";

/**
 * `fetch` as the model downloads use it: a request or a body that the network breaks off fails
 * with `downloadFailure` (the web view says only "Load failed", even for a redirect its policy
 * refused); aborts stay aborts, and answers of any status pass through untouched.
 */
export function downloadFetch(online: Fetch): Fetch {
  return async (input, init) => {
    const address = addressOf(input);
    const broken = (error: unknown) => (isAbortError(error) ? error : downloadFailure(address));
    let response: Response;
    try {
      response = await online(input, init);
    } catch (error) {
      throw broken(error);
    }
    const source = response.body;
    if (!source || [101, 204, 205, 304].includes(response.status)) return response;
    const reader = source.getReader();
    const body = new ReadableStream<Uint8Array>({
      async pull(controller) {
        try {
          const { done, value } = await reader.read();
          if (done) controller.close();
          else controller.enqueue(value);
        } catch (error) {
          controller.error(broken(error));
        }
      },
      cancel: (reason) => reader.cancel(reason),
    });
    return new Response(body, {
      status: response.status,
      statusText: response.statusText,
      headers: response.headers,
    });
  };
}
