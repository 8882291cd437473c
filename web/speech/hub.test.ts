import { describe, expect, it } from "vitest";
import hosts from "../../config/hosts.json";
import { AUTOMATION_MODEL_HUB_KEY, modelHubAddress } from "./hub";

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
