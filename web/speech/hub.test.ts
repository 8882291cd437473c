import { describe, expect, it } from "vitest";
import hosts from "../../config/hosts.json";
import {
  AUTOMATION_MODEL_HUB_KEY,
  asDownloadFailure,
  downloadFailure,
  modelHubAddress,
} from "./hub";

describe("the model hub a page downloads from", () => {
  const storage = (value: string | null) => ({
    getItem: (key: string) => (key === AUTOMATION_MODEL_HUB_KEY ? value : null),
  });
  it.each<[string, ReturnType<typeof storage> | undefined, boolean, string]>([
    ["the configured one", storage("http://127.0.0.1:8027"), false, `${hosts.modelHub}/`],
    [
      "a stand-in while driven by automation",
      storage("http://127.0.0.1:8027"),
      true,
      "http://127.0.0.1:8027/",
    ],
    ["the configured one when automation names none", storage(null), true, `${hosts.modelHub}/`],
    ["the configured one without storage", undefined, true, `${hosts.modelHub}/`],
  ])("is %s", (_, store, driven, expected) => {
    expect(modelHubAddress(store, driven)).toBe(expected);
  });
});

describe("a download that broke off", () => {
  const broken = downloadFailure("http://127.0.0.1:8027/org/model/resolve/main/onnx/a%20b.onnx");
  it.each<[string, unknown, string | null]>([
    ["as it was made", broken, broken.message],
    // The web view hands a body's failure on as a TypeError carrying it as text.
    ["carried by the web view's TypeError", new TypeError(String(broken)), broken.message],
    ["not any other failure", new TypeError("Load failed"), null],
  ])("is recognised %s", (_, error, message) => {
    expect(asDownloadFailure(error)?.message ?? null).toBe(message);
  });
  it("names the file and the host and says that retrying keeps what was downloaded", () => {
    expect(broken.message).toBe(
      "the download of onnx/a b.onnx from 127.0.0.1:8027 broke off — the connection failed or was refused. Retrying keeps the files already downloaded.",
    );
  });
});
