import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import type { TranslationEngine } from "./engine";
import { setJudgeEmbedder } from "./judge";
import { UnknownLanguageError } from "./languages";
import { InMemoryTm, tmKey, type TmStore } from "./memory";
import type { RunStatusEvent } from "./stages";
import { translateText, type SentenceResult, type TranslateOptions } from "./translate";

// A recording engine: every call lands in `log`; the answer is the text behind a "~".
function recordingEngine(
  log: string[],
  answer: (text: string) => string = (text) => `~${text}`,
): TranslationEngine & { calls: string[] } {
  const calls: string[] = [];
  return {
    id: "fake",
    where: "device",
    calls,
    translate(text) {
      calls.push(text);
      log.push(`engine ${text}`);
      return Promise.resolve(answer(text));
    },
  };
}

function describeEvent(e: RunStatusEvent): string {
  switch (e.kind) {
    case "plan":
      return `plan ${e.total}/${e.unique}/${e.corrections}`;
    case "stage":
      return `${e.index} ${e.stage}${e.step ? ` ${e.step}` : ""}`;
    case "pass":
      return `${e.name} ${e.state}`;
  }
}

interface Recorder {
  log: string[];
  delivered: SentenceResult[];
  options: Pick<TranslateOptions, "onStatus" | "onSentence">;
}

function recorder(): Recorder {
  const log: string[] = [];
  const delivered: SentenceResult[] = [];
  return {
    log,
    delivered,
    options: {
      onStatus: (e) => log.push(describeEvent(e)),
      onSentence: (r) => {
        delivered.push(r);
        log.push(`sentence ${r.index}`);
      },
    },
  };
}

// Distinct sentences long enough to stay units of their own.
const sentences = (n: number) =>
  Array.from({ length: n }, (_, i) => `Sentence number ${i + 1} is right here.`);

beforeEach(() => {
  vi.spyOn(console, "info").mockImplementation(() => {});
});
afterEach(() => {
  vi.restoreAllMocks();
});

describe("translateText: before any drafting", () => {
  it("resolves a blank text at once, without events, even for an unknown target", async () => {
    const rec = recorder();
    const engine = recordingEngine(rec.log);
    const result = await translateText("  \n ", {
      source: "auto",
      target: "xxx_Xxxx",
      engine,
      ...rec.options,
    });
    expect(result).toEqual({ text: "", sentences: [], detected: "auto" });
    expect(rec.log).toEqual([]);
  });

  it.each([
    [
      "an English text into English",
      "Hello.",
      "auto",
      "eng_Latn",
      "Source and target are the same language.",
    ],
    [
      "the same code twice",
      "Guten Tag.",
      "deu_Latn",
      "deu_Latn",
      "Source and target are the same language.",
    ],
  ])("rejects %s", async (_name, text, source, target, message) => {
    const engine = recordingEngine([]);
    await expect(translateText(text, { source, target, engine })).rejects.toThrow(message);
    expect(engine.calls).toEqual([]);
  });

  it("rejects an unknown target", async () => {
    const engine = recordingEngine([]);
    await expect(
      translateText("Hello there.", { source: "eng_Latn", target: "xxx_Xxxx", engine }),
    ).rejects.toBeInstanceOf(UnknownLanguageError);
  });

  const unreadable = () => Promise.reject(new Error("IndexedDB open failed"));
  const writable = { put: () => Promise.resolve(), remember: () => Promise.resolve() };
  it.each<[string, TmStore]>([
    ["read one key at a time", { ...writable, get: unreadable }],
    ["read many keys at once", { ...writable, get: unreadable, getMany: unreadable }],
  ])("rejects when the memory cannot be read (%s)", async (_name, tm) => {
    const engine = recordingEngine([]);
    await expect(
      translateText("Hello there.", { source: "eng_Latn", target: "deu_Latn", engine, tm }),
    ).rejects.toThrow("IndexedDB open failed");
    expect(engine.calls).toEqual([]);
  });
});

describe("translateText: plan and batches", () => {
  it.each<[Partial<TranslateOptions>, number[]]>([
    [{}, [1, 8, 1]],
    [{ batch: 3, firstBatch: 2 }, [2, 3, 3, 2]],
    [{ batch: 4.9, firstBatch: 9 }, [4, 4, 2]],
    [{ batch: Number.NaN, firstBatch: 0 }, [1, 8, 1]],
  ])(
    "drafts in batches of %j, one engine call at a time in unit order",
    async (sizes, expected) => {
      // All "guards" steps of a batch come before its first "done".
      const sizesSeen: number[] = [];
      let guardsInBatch = 0;
      const engine = recordingEngine([]);
      await translateText(sentences(10).join(" "), {
        source: "eng_Latn",
        target: "deu_Latn",
        engine,
        ...sizes,
        onStatus: (e) => {
          if (e.kind === "stage" && e.step === "guards") guardsInBatch++;
          if (e.kind === "stage" && e.stage === "done" && guardsInBatch > 0) {
            sizesSeen.push(guardsInBatch);
            guardsInBatch = 0;
          }
        },
      });
      expect(sizesSeen).toEqual(expected);
      expect(engine.calls).toEqual(sentences(10));
    },
  );

  it("drafts a repeated sentence once and gives every copy its own result", async () => {
    const rec = recorder();
    const engine = recordingEngine(rec.log);
    const result = await translateText("The door is open. The door is open. The door is open.", {
      source: "eng_Latn",
      target: "deu_Latn",
      engine,
      ...rec.options,
    });
    expect(rec.log[0]).toBe("plan 3/1/0");
    expect(engine.calls).toEqual(["The door is open."]);
    expect(result.sentences.map((s) => [s.index, s.text])).toEqual([
      [0, "~The door is open."],
      [1, "~The door is open."],
      [2, "~The door is open."],
    ]);
    expect(console.info).toHaveBeenCalledWith(
      "[translate] 2 duplicate sentence(s) of 3 — translating 1",
    );
    // Copies own their arrays: a warning added to one result stays on that result.
    result.sentences[0]!.warnings.push("x");
    expect(result.sentences[1]!.warnings).toEqual([]);
  });

  it("keeps a warning given to a copy off its original", async () => {
    // Unit 1 loses "server": the consistency pass warns units 0, 1 and 2 once each, and the
    // document-term check warns only the last unit holding the term, the copy.
    const engine = recordingEngine([], (text) =>
      text.startsWith("Restart") ? "Starten Sie den Rechner neu." : `~${text}`,
    );
    const result = await translateText(
      "Open the server settings now. Restart the server tonight. Open the server settings now.",
      { source: "eng_Latn", target: "deu_Latn", engine },
    );
    const consistency = '"server" may be translated inconsistently across sentences — check';
    const term = expect.stringContaining('"server" recurs in this document');
    expect(result.sentences.map((s) => s.warnings)).toEqual([
      [consistency],
      [consistency],
      [consistency, term],
    ]);
  });
});

describe("translateText: memory, masking and callbacks", () => {
  it("serves memory hits before any engine call and leaves them as stored", async () => {
    const rec = recorder();
    const engine = recordingEngine(rec.log);
    const tm = new InMemoryTm();
    await tm.put(tmKey("eng_Latn", "deu_Latn", "Hello my old friend."), "hallo alter freund");
    const result = await translateText("Hello my old friend. Goodbye to you all.", {
      source: "eng_Latn",
      target: "deu_Latn",
      engine,
      tm,
      ...rec.options,
    });
    expect(rec.log.slice(0, 3)).toEqual(["plan 2/1/1", "sentence 0", "0 done"]);
    expect(engine.calls).toEqual(["Goodbye to you all."]);
    expect(result.sentences[0]).toEqual({
      index: 0,
      source: "Hello my old friend.",
      text: "hallo alter freund",
      engine: "your correction",
      fromCache: true,
      warnings: [],
    });
    // The finishing touches would have given a drafted text its final stop.
    expect(result.text).toBe("hallo alter freund ~Goodbye to you all.");
  });

  it("gives back a unit that is only a link unchanged, whatever the engine answers", async () => {
    const engine = recordingEngine([], () => "Die Verbindung ZXQ.");
    const link = "https://example.com/docs/start.";
    const result = await translateText(link, { source: "eng_Latn", target: "deu_Latn", engine });
    expect(engine.calls).toEqual(["ZXQTERM0ZXQ."]);
    expect(result.text).toBe(link);
    expect(result.sentences[0]!.text).toBe(link);
  });

  it("reads the live glossary before every batch", async () => {
    let wording = "Katze";
    const engine = recordingEngine([], (text) => text);
    const entry = () => [{ term: "cat", translation: wording, updatedAt: 1 }];
    const result = await translateText("The cat sleeps all day. The cat eats all night.", {
      source: "eng_Latn",
      target: "deu_Latn",
      engine,
      glossary: [{ term: "cat", translation: "ignored", updatedAt: 1 }],
      liveGlossary: () => {
        const list = entry();
        wording = "Kater";
        return list;
      },
    });
    expect(result.sentences.map((s) => s.text)).toEqual([
      "The Katze sleeps all day.",
      "The Kater eats all night.",
    ]);
  });

  it("ignores a failing onStatus and rejects on a failing onSentence", async () => {
    const text = sentences(2).join(" ");
    const engine = recordingEngine([]);
    const base = { source: "eng_Latn", target: "deu_Latn", engine };
    const onStatus = () => {
      throw new Error("display broke");
    };
    await expect(translateText(text, { ...base, onStatus })).resolves.toMatchObject({
      text: `~${sentences(2).join(" ~")}`,
    });
    const onSentence = () => {
      throw new Error("view broke");
    };
    await expect(translateText(text, { ...base, onSentence })).rejects.toThrow("view broke");
    expect(engine.calls).toHaveLength(3);
  });

  it("passes partial drafts of a streaming engine on and rejects when that callback throws", async () => {
    const partials: [number, string][] = [];
    const engine: TranslationEngine = {
      id: "stream",
      where: "device",
      translate: () => Promise.reject(new Error("not used")),
      async translateStream(text, _target, _source, onPartial) {
        onPartial(text.slice(0, 4));
        return `~${text}`;
      },
    };
    const base = { source: "eng_Latn", target: "deu_Latn", engine };
    await translateText(sentences(2).join(" "), {
      ...base,
      onPartialToken: (i, t) => partials.push([i, t]),
    });
    expect(partials).toEqual([
      [0, "Sent"],
      [1, "Sent"],
    ]);
    await expect(
      translateText("Hello there.", {
        ...base,
        onPartialToken: () => {
          throw new Error("stream view broke");
        },
      }),
    ).rejects.toThrow("stream view broke");
  });

  it("rejects an abort during the second batch after delivering the first", async () => {
    const rec = recorder();
    const controller = new AbortController();
    const engine = recordingEngine(rec.log, (text) => {
      if (text.includes("number 3")) controller.abort();
      return `~${text}`;
    });
    const error = await translateText(sentences(6).join(" "), {
      source: "eng_Latn",
      target: "deu_Latn",
      engine,
      signal: controller.signal,
      ...rec.options,
    }).catch((e: unknown) => e);
    expect(error).toMatchObject({ name: "AbortError", message: "aborted" });
    expect(rec.delivered.map((r) => r.index)).toEqual([0]);
    expect(engine.calls).toHaveLength(3);
  });

  it("finishes a run whose signal is aborted after the last batch when no judge is installed", async () => {
    const controller = new AbortController();
    const engine = recordingEngine([], (text) => {
      controller.abort();
      return `~${text}`;
    });
    const result = await translateText("Hello there.", {
      source: "eng_Latn",
      target: "deu_Latn",
      engine,
      signal: controller.signal,
    });
    expect(result.text).toBe("~Hello there.");
  });

  it("engine errors reject the run unchanged", async () => {
    const failure = new Error("engine translate task failed: boom");
    const engine: TranslationEngine = {
      id: "x",
      where: "device",
      translate: () => Promise.reject(failure),
    };
    await expect(
      translateText("Hello there.", { source: "eng_Latn", target: "deu_Latn", engine }),
    ).rejects.toBe(failure);
  });
});

describe("translateText: joins", () => {
  const clauses =
    "The first clause of this sentence is quite long and talks about many different things at once; " +
    "the second clause continues the same sentence with more words.";

  it.each([
    [
      "fas_Arab",
      "~The first clause of this sentence is quite long and talks about many different things at once؛ ~the",
    ],
    [
      "jpn_Jpan",
      "~The first clause of this sentence is quite long and talks about many different things at once； ~the",
    ],
    [
      "eng_Latn",
      "~The first clause of this sentence is quite long and talks about many different things at once; ~the",
    ],
  ])("joins a semicolon clause with the joiner of %s", async (target, start) => {
    const engine = recordingEngine([]);
    const source = target === "eng_Latn" ? "deu_Latn" : "eng_Latn";
    const result = await translateText(clauses, { source, target, engine });
    expect(result.text.startsWith(start)).toBe(true);
    expect(
      result.text.endsWith("~the second clause continues the same sentence with more words."),
    ).toBe(true);
  });

  it("joins paragraphs with one blank line however many separated them", async () => {
    const engine = recordingEngine([]);
    const result = await translateText("First paragraph is here.\n\n\n\nSecond one follows it.", {
      source: "eng_Latn",
      target: "deu_Latn",
      engine,
    });
    expect(result.text).toBe("~First paragraph is here.\n\n~Second one follows it.");
  });
});

describe("translateText: finish pass", () => {
  it("brings a drafted sentence into the majority's address, leaving memory hits out of the vote", async () => {
    const rec = recorder();
    const answers: Record<string, string> = {
      "Could you do that please now?": "Können Sie das bitte jetzt tun?",
      "Thank you for helping us today.": "Danke, dass Sie uns heute helfen.",
      "Do you have some time?": "Hast du etwas Zeit?",
    };
    const engine = recordingEngine(rec.log, (text) => answers[text] ?? text);
    const tm = new InMemoryTm();
    await tm.put(tmKey("eng_Latn", "deu_Latn", "Can you do that for me?"), "Kannst du das tun?");
    const result = await translateText(
      "Can you do that for me? Could you do that please now? Thank you for helping us today. Do you have some time?",
      { source: "eng_Latn", target: "deu_Latn", engine, tm, ...rec.options },
    );
    expect(result.sentences.map((s) => s.warnings)).toEqual([
      [],
      [],
      [],
      ["this sentence switches to the informal address — the rest of the text is formal"],
    ]);
    expect(rec.delivered.map((r) => r.index)).toEqual([0, 1, 2, 3, 3]);
  });

  it.each([
    [
      "a shouted source gets a shouted translation",
      "PLEASE CLOSE THE DOOR NOW.",
      (text: string) => `~${text}`,
      "Please close the door now.",
      "~PLEASE CLOSE THE DOOR NOW.",
    ],
    [
      "a stray full stop is rejoined and its warning dropped",
      "The door stays closed today.",
      () => "Die Tür bleibt zu. heute.",
      "The door stays closed today.",
      "Die Tür bleibt zu heute.",
    ],
  ])("%s", async (_name, text, answer, sent, expected) => {
    const rec = recorder();
    const engine = recordingEngine(rec.log, answer);
    const result = await translateText(text, {
      source: "eng_Latn",
      target: "deu_Latn",
      engine,
      ...rec.options,
    });
    expect(engine.calls).toEqual([sent]);
    expect(result.sentences[0]).toMatchObject({ text: expected, warnings: [] });
    // Delivered once when drafted and again after the finishing touches.
    expect(rec.delivered).toHaveLength(2);
    expect(rec.delivered[1]).toMatchObject({ text: expected, warnings: [] });
  });
});

describe("translateText: event order", () => {
  it("reports plan, corrections, batches and passes in order", async () => {
    const rec = recorder();
    const engine = recordingEngine(rec.log);
    const tm = new InMemoryTm();
    await tm.put(tmKey("eng_Latn", "deu_Latn", "We stored this one."), "Gespeichert.");
    await translateText(
      "We stored this one. The cat sleeps on the mat. The dog barks all day. The cat sleeps on the mat.",
      { source: "eng_Latn", target: "deu_Latn", engine, tm, ...rec.options },
    );
    expect(rec.log).toEqual([
      "plan 4/2/1",
      "sentence 0",
      "0 done",
      "1 drafting",
      "engine The cat sleeps on the mat.",
      "1 checking",
      "1 checking guards",
      "sentence 1",
      "1 done",
      "sentence 3",
      "3 done",
      "2 drafting",
      "engine The dog barks all day.",
      "2 checking",
      "2 checking guards",
      "sentence 2",
      "2 done",
      "consistency start",
      "consistency end",
      "finish start",
      "finish end",
    ]);
  });
});

describe("translateText: finish pass with a judge", () => {
  const contract = "Der Vertrag endet im Mai, wie in der Vereinbarung festgelegt wurde.";
  const controller = new AbortController();
  // Installed for the rest of this file: it scores the shortened text (the third) closest to the
  // source and rejects once aborted.
  beforeAll(() =>
    setJudgeEmbedder({
      embed(texts, signal) {
        if (signal?.aborted) return Promise.reject(new DOMException("aborted", "AbortError"));
        expect(texts).toHaveLength(3);
        return Promise.resolve([
          [1, 0],
          [0, 1],
          [1, 0],
        ]);
      },
    }),
  );

  it("takes the judge's shorter text without delivering it again", async () => {
    const rec = recorder();
    const engine = recordingEngine(rec.log, () => contract);
    const result = await translateText("The contract ends in May as agreed in the treaty.", {
      source: "eng_Latn",
      target: "deu_Latn",
      engine,
      ...rec.options,
    });
    expect(result.text).toBe("Der Vertrag endet im Mai.");
    expect(rec.delivered.map((r) => r.text)).toEqual([contract]);
  });

  it("rejects when the judge reports the abort after the last batch", async () => {
    const engine = recordingEngine([], () => {
      controller.abort();
      return contract;
    });
    await expect(
      translateText("The contract ends in May as agreed in the treaty.", {
        source: "eng_Latn",
        target: "deu_Latn",
        engine,
        signal: controller.signal,
      }),
    ).rejects.toMatchObject({ name: "AbortError" });
  });
});

describe("translateText: sentences by the target's script", () => {
  // Each case: target, source text, the engine's answer per unit, and the joined result.
  it.each([
    [
      "a Chinese answer in two sentences keeps both full stops and no space",
      "zho_Hans",
      "I am tired, so I am going home.",
      { "I am tired, so I am going home.": "我累了。我要回家了。" },
      "我累了。我要回家了。",
    ],
    [
      "Japanese sentences run on without a space",
      "jpn_Jpan",
      "The weather is lovely today. We are going to the park.",
      {
        "The weather is lovely today.": "今日はいい天気です。",
        "We are going to the park.": "公園に行きます。",
      },
      "今日はいい天気です。公園に行きます。",
    ],
    [
      "a Chinese line that ends in a Latin word keeps its line break",
      "zho_Hans",
      "Open the settings page now\nThen choose the language you want.",
      {
        "Open the settings page now": "打开 Settings",
        "Then choose the language you want.": "然后选择语言。",
      },
      "打开 Settings\n然后选择语言。",
    ],
    [
      "a Hindi question gets its mark after a vowel sign",
      "hin_Deva",
      "Is the report ready for the meeting?",
      { "Is the report ready for the meeting?": "क्या रिपोर्ट बैठक के लिए तैयार है" },
      "क्या रिपोर्ट बैठक के लिए तैयार है?",
    ],
    [
      "Thai sentences keep the space that ends a sentence",
      "tha_Thai",
      "The weather is lovely today. We are going to the park.",
      {
        "The weather is lovely today.": "วันนี้อากาศดี",
        "We are going to the park.": "เราจะไปสวนสาธารณะ",
      },
      "วันนี้อากาศดี. เราจะไปสวนสาธารณะ.",
    ],
    [
      "an English stray tail is still rejoined and sentences keep their space",
      "eng_Latn",
      "Die Tür bleibt heute zu. Das Fenster ist offen.",
      {
        "Die Tür bleibt heute zu.": "The door stays closed. today.",
        "Das Fenster ist offen.": "The window is open.",
      },
      "The door stays closed today. The window is open.",
    ],
  ])("%s", async (_name, target, text, answers: Record<string, string>, expected) => {
    const engine = recordingEngine([], (unit) => answers[unit] ?? `missing: ${unit}`);
    const source = target === "eng_Latn" ? "deu_Latn" : "eng_Latn";
    const result = await translateText(text, { source, target, engine });
    expect(result.text).toBe(expected);
    expect(result.warnings).toBeUndefined();
  });
});
