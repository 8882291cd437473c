// @vitest-environment happy-dom
import { beforeEach, describe, expect, it } from "vitest";
import { deferred } from "../../../tests/support/deferred";
import { renderTopicChips } from "./topic-chips";
import type { MintOptions } from "../../glossary/mint";
import type { TopicPack } from "../../glossary/pack";
import { TopicServiceError } from "../../glossary/sparql";
import {
  TOPIC_CHOICE_KEY,
  mountTopicPicker,
  topicAskKey,
  type TopicPickerDeps,
} from "./topic-picker";

const pack = (n: number): TopicPack => ({
  format: 1,
  topic: "medical",
  pair: "eng_Latn>deu_Latn",
  source: "wikidata",
  snapshot: "2026-01-01",
  entries: Array.from({ length: n }, (_, i) => ({ term: `t${i}`, translation: `u${i}` })),
});

function memoryStorage(init: Record<string, string> = {}) {
  const map = new Map(Object.entries(init));
  return {
    getItem: (k: string) => map.get(k) ?? null,
    setItem: (k: string, v: string) => void map.set(k, v),
    map,
  };
}

const settle = () => new Promise((r) => setTimeout(r, 0));

let select: HTMLSelectElement;
let bar: HTMLElement;
let pair: { source: string; target: string };
beforeEach(() => {
  document.body.replaceChildren();
  select = document.createElement("select");
  bar = document.createElement("div");
  document.body.append(select, bar);
  pair = { source: "eng_Latn", target: "deu_Latn" };
});

function mount(deps: TopicPickerDeps) {
  return mountTopicPicker({ select, bar, pair: () => pair }, deps);
}
const choose = (value: string) => {
  select.value = value;
  select.dispatchEvent(new Event("change"));
};
const buttons = () => [...bar.querySelectorAll("button")];

describe("the topic picker", () => {
  it("offers general and the validated topics, selecting a stored validated choice only", () => {
    mount({
      local: memoryStorage({ [TOPIC_CHOICE_KEY]: "automotive" }),
      session: memoryStorage(),
      store: { get: async () => undefined },
    });
    const options = [...select.options];
    expect(options[0]!.textContent).toBe("Topic: general");
    expect(options.map((o) => o.value)).not.toContain("automotive");
    expect(options).toHaveLength(14);
    expect(options[1]!.textContent).toBe("🩺 Medical");
    expect(select.value).toBe("general");
    mount({
      local: memoryStorage({ [TOPIC_CHOICE_KEY]: "legal" }),
      session: memoryStorage(),
      store: { get: async () => undefined },
    });
    expect(select.value).toBe("legal");
  });

  it("says a source must be chosen while it is auto-detect, and offers no download", async () => {
    pair.source = "auto";
    mount({
      local: memoryStorage({ [TOPIC_CHOICE_KEY]: "medical" }),
      session: memoryStorage(),
      store: { get: async () => pack(1) },
    });
    await settle();
    expect(bar.textContent).toBe(
      "Choose a source language to get this dictionary — it is per language pair.",
    );
    expect(buttons()).toEqual([]);
  });

  it("shows the count of a stored pack with digit grouping, and removes the pack", async () => {
    let stored: TopicPack | undefined = pack(1234);
    const removed: string[][] = [];
    mount({
      local: memoryStorage({ [TOPIC_CHOICE_KEY]: "medical" }),
      session: memoryStorage(),
      store: { get: async () => stored },
      remove: async (...args) => {
        removed.push(args);
        stored = undefined;
      },
    });
    await settle();
    expect(bar.textContent).toBe(
      `🩺 ${(1234).toLocaleString()} Medical terms on this device — suggested when they appear in your text. Remove`,
    );
    expect(buttons()[0]!.title).toBe("Remove the Medical dictionary from this device");
    buttons()[0]!.focus();
    buttons()[0]!.click();
    await settle();
    expect(removed).toEqual([["medical", "eng_Latn", "deu_Latn"]]);
    // Gone from the device: the bar offers it again, and a keyboard user is back at the picker
    // rather than on the page.
    expect(buttons().map((b) => b.textContent)).toEqual(["Get dictionary", "Not now"]);
    expect(document.activeElement).toBe(select);
  });

  it("says a failed removal and keeps the pack's button", async () => {
    mount({
      local: memoryStorage({ [TOPIC_CHOICE_KEY]: "medical" }),
      session: memoryStorage(),
      store: { get: async () => pack(2) },
      remove: async () => Promise.reject(new Error("the disk is full")),
      log: () => {},
    });
    await settle();
    buttons()[0]!.focus();
    buttons()[0]!.click();
    await settle();
    expect(bar.firstElementChild!.textContent).toBe(
      "Could not remove the dictionary from this device: the disk is full ",
    );
    expect(buttons()[0]!.disabled).toBe(false);
    expect(document.activeElement).toBe(buttons()[0]);
  });

  it("hides the offer after “Not now” for that pair only, and stores the choice", async () => {
    const local = memoryStorage();
    const session = memoryStorage();
    const refresh = mount({ local, session, store: { get: async () => undefined } });
    choose("legal");
    await settle();
    expect(local.map.get(TOPIC_CHOICE_KEY)).toBe("legal");
    expect(bar.textContent).toMatch(
      /^⚖️ Legal dictionary — expert terms so contracts, offences and court language translate precisely, suggested when they appear in your text\. Free from Wikidata · downloads once, stays on this device, works offline\. Get dictionaryNot now$/,
    );
    buttons()[1]!.click();
    expect(bar.textContent).toBe("");
    expect(session.map.get(topicAskKey("legal", "eng_Latn", "deu_Latn"))).toBe("1");
    refresh();
    await settle();
    expect(bar.textContent).toBe("");
    pair.target = "fra_Latn";
    refresh();
    await settle();
    expect(buttons().map((b) => b.textContent)).toEqual(["Get dictionary", "Not now"]);
  });

  it("draws nothing from a store read that finishes after a newer refresh", async () => {
    const slow = deferred<unknown>();
    let reads = 0;
    const refresh = mount({
      local: memoryStorage({ [TOPIC_CHOICE_KEY]: "medical" }),
      session: memoryStorage(),
      store: { get: () => (++reads === 1 ? slow.promise : Promise.resolve(pack(3))) },
    });
    refresh();
    await settle();
    expect(bar.textContent).toMatch(/^🩺 3 Medical terms/);
    slow.resolve(undefined); // the first read would draw the offer
    await settle();
    expect(bar.textContent).toMatch(/^🩺 3 Medical terms/);
    expect(buttons().map((b) => b.textContent)).toEqual(["Remove"]);
  });

  it("downloads with progress, saves the pack and shows its count", async () => {
    const saved: [TopicPack, string, string][] = [];
    let stored: TopicPack | undefined;
    let progress: MintOptions["onProgress"];
    const minted = deferred<{ pack: TopicPack }>();
    mount({
      local: memoryStorage({ [TOPIC_CHOICE_KEY]: "medical" }),
      session: memoryStorage(),
      store: { get: async () => stored },
      mint: (o) => {
        progress = o.onProgress;
        return minted.promise;
      },
      save: async (p, s, t) => {
        saved.push([p, s, t]);
        stored = p;
      },
    });
    await settle();
    buttons()[0]!.click();
    expect(buttons().every((b) => b.disabled)).toBe(true);
    progress!({ rootLabel: "Diseases", rootsDone: 1, rootsTotal: 5, terms: 812 });
    expect(bar.firstElementChild!.textContent).toBe(
      "Getting medical terms… Diseases ✓ · 1/5 · 812 terms",
    );
    minted.resolve({ pack: pack(2) });
    await settle();
    await settle();
    expect(saved.map(([, s, t]) => [s, t])).toEqual([["eng_Latn", "deu_Latn"]]);
    expect(bar.textContent).toMatch(/^🩺 2 Medical terms on this device/);
  });

  it("shows a failed download with the retry buttons enabled, and drops an aborted one silently", async () => {
    const attempts: {
      options: MintOptions;
      result: ReturnType<typeof deferred<{ pack: TopicPack }>>;
    }[] = [];
    const logged: unknown[][] = [];
    const refresh = mount({
      local: memoryStorage({ [TOPIC_CHOICE_KEY]: "medical" }),
      session: memoryStorage(),
      store: { get: async () => undefined },
      mint: (options) => {
        const result = deferred<{ pack: TopicPack }>();
        attempts.push({ options, result });
        return result.promise;
      },
      log: (...data) => logged.push(data),
    });
    await settle();
    // The service's failures in words, the reason to the log; any other error as its message.
    const failures: [unknown, string, string][] = [
      [
        new TopicServiceError(
          "the answer is not JSON: The string did not match the expected pattern.",
          "failing",
        ),
        "The dictionary service is not answering right now — try again later. ",
        "the answer is not JSON: The string did not match the expected pattern.",
      ],
      [
        new TopicServiceError("no answer within 90 s", "stalled"),
        "The dictionary service is not answering right now — try again later. ",
        "no answer within 90 s",
      ],
      [
        new TopicServiceError("the request failed: Load failed", "unreachable"),
        "Could not reach the dictionary service — the dictionary needs the internet once. ",
        "the request failed: Load failed",
      ],
      [
        new Error("QuotaExceededError"),
        "QuotaExceededError — the dictionary needs the internet once. ",
        "QuotaExceededError",
      ],
    ];
    for (const [error, shown, reason] of failures) {
      buttons()[0]!.click();
      expect(buttons().every((b) => b.disabled)).toBe(true);
      attempts.at(-1)!.result.reject(error);
      await settle();
      expect(bar.firstElementChild!.textContent).toBe(shown);
      expect(logged.at(-1)).toEqual(["[topics] dictionary download failed:", reason]);
      expect(buttons().every((b) => !b.disabled)).toBe(true);
    }

    buttons()[0]!.click();
    refresh(); // a language change aborts the running download
    expect(attempts.at(-1)!.options.signal!.aborted).toBe(true);
    await settle();
    const offer = bar.textContent;
    attempts.at(-1)!.result.reject(new DOMException("Mint cancelled", "AbortError"));
    await settle();
    expect(bar.textContent).toBe(offer);
  });
});

describe("renderTopicChips", () => {
  it("draws each suggestion as text; “Use here” and a successful “Always” mark the chip", async () => {
    const box = document.createElement("div");
    const used: string[] = [];
    const always = deferred<void>();
    renderTopicChips(
      box,
      "🩺 Medical",
      [
        { term: "<b>gout</b>", translation: "Gicht", sub: "Diseases" },
        { term: "flu", translation: "Grippe" },
      ],
      { onUseHere: (e) => used.push(e.term), onAlways: () => always.promise },
    );
    const chips = [...box.querySelectorAll("span.topic-chip")];
    expect(box.firstChild!.textContent).toBe(
      "From the 🩺 Medical dictionary — use a term in this translation, or Always to translate it this way every time: ",
    );
    expect(chips[0]!.querySelector("b")).toBeNull();
    expect(chips[0]!.textContent).toBe("<b>gout</b> → Gicht Use hereAlways");
    expect(chips[0]!.getAttribute("title")).toBe("🩺 Medical dictionary · Diseases");
    expect(chips[1]!.hasAttribute("title")).toBe(false);

    (chips[0]!.querySelector("button") as HTMLButtonElement).click();
    expect(used).toEqual(["<b>gout</b>"]);
    expect(chips[0]!.textContent).toBe("<b>gout</b> → Gicht ✓ here");

    const [, alwaysButton] = chips[1]!.querySelectorAll("button");
    (alwaysButton as HTMLButtonElement).click();
    expect([...chips[1]!.querySelectorAll("button")].every((b) => b.disabled)).toBe(true);
    always.resolve();
    await settle();
    expect(chips[1]!.textContent).toBe("flu → Grippe ✓ always");
  });

  it("leaves both buttons disabled when “Always” fails, and draws nothing for no entries", async () => {
    const box = document.createElement("div");
    renderTopicChips(box, "topic", [{ term: "flu", translation: "Grippe" }], {
      onUseHere: () => undefined,
      onAlways: () => Promise.reject(new Error("quota")),
    });
    box.querySelectorAll("button")[1]!.click();
    await settle();
    expect([...box.querySelectorAll("button")].map((b) => [b.textContent, b.disabled])).toEqual([
      ["Use here", true],
      ["Always", true],
    ]);
    renderTopicChips(box, "topic", [], {
      onUseHere: () => undefined,
      onAlways: async () => undefined,
    });
    expect(box.childNodes).toHaveLength(0);
  });
});
