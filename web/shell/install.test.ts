// @vitest-environment happy-dom
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { InstallProgress } from "../desktop/commands";
import { writeTemplate } from "./template";
import { TABS } from "./tabs";
import { installPitch, packSizes } from "../ui/texts";
import {
  installEtaText,
  installOffer,
  mountInstallScreen,
  pitchText,
  type RateSample,
} from "./install";
import { deferred, type Deferred } from "../../tests/support/deferred";

/** How the native side ends a failed download whose partial file it kept. */
const KEPT = " — the part already downloaded is kept, and the next attempt resumes from it";

describe("installEtaText", () => {
  // Feeds (t, received) pairs of one stage and returns the last estimate.
  const feed = (samples: RateSample[], stage: string, total: number, points: [number, number][]) =>
    points.map(([t, received]) => installEtaText(samples, stage, received, total, t)).at(-1);

  it.each([
    // rate 1 byte/ms from the first sample
    ["almost done", 10_000 + 14_999, "almost done"],
    ["15 s left", 10_000 + 15_000, "less than a minute left"],
    ["89.999 s left", 10_000 + 89_999, "less than a minute left"],
    // 1.5 minutes rounds up
    ["90 s left", 10_000 + 90_000, "about 2 min left"],
    ["95 s left", 10_000 + 95_000, "about 2 min left"],
    ["10 min left", 10_000 + 600_000, "about 10 min left"],
  ])("reads %s", (_, total, want) => {
    expect(
      feed([], "model", total, [
        [0, 0],
        [10_000, 10_000],
      ]),
    ).toBe(want);
  });

  it("gives no estimate for the first five seconds of a stage, nor without a total", () => {
    const samples: RateSample[] = [];
    expect(
      feed(samples, "engine", 1000, [
        [0, 0],
        [6_000, 600],
      ]),
    ).toBe("almost done");
    // The first model event empties the engine's samples.
    expect(
      feed(samples, "model", 1e9, [
        [7_000, 0],
        [11_999, 5_000],
      ]),
    ).toBeNull();
    expect(feed(samples, "model", 1e9, [[12_000, 6_000]])).toMatch(/min left$/);
    expect(
      feed([], "judge", 0, [
        [0, 0],
        [9_000, 9_000],
      ]),
    ).toBeNull();
  });

  it("gives no estimate while nothing new arrives", () => {
    expect(
      feed([], "model", 1e6, [
        [0, 500],
        [8_000, 500],
      ]),
    ).toBeNull();
  });

  it("measures the rate over about the last ten seconds", () => {
    const samples: RateSample[] = [];
    // Slow at first (1 byte/ms), then 10 bytes/ms: the old samples fall out of the window.
    feed(samples, "model", 10_000_000, [
      [0, 0],
      [20_000, 20_000],
      [25_000, 70_000],
    ]);
    expect(samples.map((s) => s.t)).toEqual([20_000, 25_000]);
    // 9,930,000 bytes left at 10 bytes/ms: 993 s.
    expect(installEtaText(samples, "model", 120_000, 10_000_000, 30_000)).toBe("about 16 min left");
  });
});

describe("the install screen", () => {
  let install: Deferred<never>;
  let clock: number;
  const engineCancelInstall = vi.fn(() => Promise.resolve(null));
  const showMain = vi.fn();
  const log = vi.fn();
  const $ = (id: string) => document.getElementById(id) as HTMLButtonElement;

  function mount() {
    const sizes = packSizes(1405763008, 124835104);
    writeTemplate(
      document.getElementById("app")!,
      TABS,
      installPitch("machine", sizes),
      pitchText(sizes),
    );
    return mountInstallScreen({
      root: document,
      commands: { engineInstall: () => install.promise, engineCancelInstall },
      now: () => clock,
      showMain,
      log,
    });
  }

  beforeEach(() => {
    document.body.innerHTML = '<div id="app"></div>';
    install = deferred<never>();
    clock = 0;
    vi.clearAllMocks();
  });

  it("shows the installing state, then the main interface when the install succeeds", async () => {
    mount();
    $("install-error").textContent = "old failure";
    $("install-btn").click();
    expect($("install-btn").disabled).toBe(true);
    expect($("install-cancel").hidden).toBe(false);
    expect($("install-cancel").textContent).toBe("Cancel");
    expect($("progress-wrap").classList.contains("visible")).toBe(true);
    expect($("install-error").textContent).toBe("");
    install.resolve(undefined as never);
    await vi.waitFor(() => expect(showMain).toHaveBeenCalledTimes(1));
    expect($("install-cancel").hidden).toBe(true);
  });

  it("after a removal is as on first launch again, and a second install runs", async () => {
    const screen = mount();
    const first = { disabled: $("install-btn").disabled, label: $("install-btn").textContent };
    $("install-btn").click();
    screen.onInstallProgress({ stage: "judge", received: 5, total: 10, message: "Installed." });
    install.resolve(undefined as never);
    await vi.waitFor(() => expect(showMain).toHaveBeenCalledTimes(1));

    screen.reset();
    expect({ disabled: $("install-btn").disabled, label: $("install-btn").textContent }).toEqual(
      first,
    );
    expect($("progress-wrap").classList.contains("visible")).toBe(false);
    expect($("progress-label").textContent).toBe("");
    expect($("progress-bar").style.width).toBe("0%");
    expect($("install-cancel").hidden).toBe(true);

    install = deferred<never>();
    $("install-btn").click();
    expect($("install-btn").disabled).toBe(true);
    install.resolve(undefined as never);
    await vi.waitFor(() => expect(showMain).toHaveBeenCalledTimes(2));
  });

  it("asks the engine to stop once and shows that it is stopping", () => {
    mount();
    $("install-btn").click();
    $("install-cancel").click();
    expect(engineCancelInstall).toHaveBeenCalledTimes(1);
    expect($("install-cancel").disabled).toBe(true);
    expect($("install-cancel").textContent).toBe("Stopping…");
  });

  it.each([
    {
      error: "CANCELLED",
      label: "Paused — what is downloaded is kept.",
      bar: "100%",
      message: "",
      button: "Continue download",
    },
    {
      error: "not enough disk space: the install needs 1.6 GiB free in /home/u/.pelundra/engine",
      label: "",
      bar: "0%",
      message: "Not enough disk space: the install needs 1.6 GiB free in /home/u/.pelundra/engine.",
      button: "Download & install",
    },
    {
      error: `download read failed: Connection reset by peer${KEPT}`,
      label: "",
      bar: "0%",
      message:
        "That didn't finish. Check your connection and try again. It picks up where it stopped, so nothing already fetched is downloaded twice.",
      button: "Continue download",
    },
    {
      error: `download failed (HTTP 503)${KEPT}`,
      label: "",
      bar: "0%",
      message:
        "That didn't finish. The server is unavailable right now — try again later. It picks up where it stopped, so nothing already fetched is downloaded twice.",
      button: "Continue download",
    },
    // Refused before any of the file arrived: nothing is kept to continue from.
    {
      error: "download failed (HTTP 503)",
      label: "",
      bar: "0%",
      message: "That didn't finish. The server is unavailable right now — try again later.",
      button: "Download & install",
    },
    // Nothing is kept to continue from, so nothing promises it.
    {
      error:
        "the server's language pack is 11 bytes, not 1405763008 — it is not the expected file, so it was removed; downloading it again will not help",
      label: "",
      bar: "0%",
      message:
        "That didn't finish. The server's file is not the expected language pack (its size is wrong), so retrying will not help — tell Support, and try again once the server is fixed.",
      button: "Download & install",
    },
  ])(
    "after $error shows “$message” and offers “$button”",
    async ({ error, label, bar, message, button }) => {
      const screen = mount();
      $("install-btn").click();
      screen.onInstallProgress({ stage: "model", received: 11, total: 11 });
      install.reject(error);
      await vi.waitFor(() => expect($("install-btn").disabled).toBe(false));
      expect($("progress-label").textContent).toBe(label);
      // A failure leaves no progress standing that is no longer true; a pause keeps it.
      expect($("progress-bar").style.width).toBe(bar);
      expect($("progress-wrap").classList.contains("visible")).toBe(bar !== "0%");
      expect($("install-error").textContent).toBe(message);
      expect($("install-btn").textContent).toBe(button);
      expect($("install-cancel").hidden).toBe(true);
      expect(showMain).not.toHaveBeenCalled();
    },
  );

  it("logs a failure it explains, as the native text", async () => {
    mount();
    $("install-btn").click();
    install.reject(new Error("engine unpack failed (exit 2)"));
    await vi.waitFor(() =>
      expect(log).toHaveBeenCalledWith("[install] failed:", "engine unpack failed (exit 2)"),
    );
  });

  it.each<[string, InstallProgress, string, string]>([
    [
      "a message-only event",
      { stage: "engine", received: 5, total: 0, message: "Unpacking the engine…" },
      "0%",
      "Unpacking the engine…",
    ],
    [
      "an event without total",
      { stage: "engine", received: 0, total: 0 },
      "0%",
      "Downloading engine… 0 MB",
    ],
    [
      "model progress",
      { stage: "model", received: 702_881_504, total: 1_405_763_008 },
      "50%",
      "Downloading language pack (1.4 GB)… 703 MB / 1.4 GB",
    ],
    [
      "checker progress past its total",
      { stage: "judge", received: 130_000_000, total: 124_835_104 },
      "100%",
      "Downloading checker (125 MB)… 130 MB / 125 MB",
    ],
  ])("labels %s", (_, payload, width, label) => {
    const screen = mount();
    screen.onInstallProgress(payload);
    expect($("progress-bar").style.width).toBe(width);
    expect($("progress-label").textContent).toBe(label);
  });

  it("adds the time left once a stage has run for five seconds", () => {
    const screen = mount();
    screen.onInstallProgress({ stage: "model", received: 0, total: 1_000_000_000 });
    clock = 10_000;
    screen.onInstallProgress({ stage: "model", received: 200_000_000, total: 1_000_000_000 });
    expect($("progress-label").textContent).toBe(
      "Downloading language pack (1.4 GB)… 200 MB / 1.0 GB · less than a minute left",
    );
  });

  it("names the sizes the engine reports, in the pitch and the progress label", () => {
    const screen = mount();
    screen.setOffer(
      installOffer({
        model: null,
        judge: null,
        modelBytes: 2_000_000_000,
        judgeBytes: 200_000_000,
      }),
    );
    expect($("install-pitch").textContent).toMatch(
      /^A one-time download of about 2\.2 GB — the language pack \(2\.0 GB\) and its checker \(200 MB\)\. After it/,
    );
    screen.onInstallProgress({ stage: "judge", received: 0, total: 200_000_000 });
    expect($("progress-label").textContent).toBe("Downloading checker (200 MB)… 0 MB / 200 MB");
  });

  it("says what is left to fetch when the language pack is already here", () => {
    const screen = mount();
    screen.setOffer(installOffer({ model: "/m/madlad-q3km.gguf", judge: "/m/minilm-q4.gguf" }));
    expect(document.querySelector("#install h2")?.textContent).toBe(
      "Pelundra needs its translation engine",
    );
    expect($("install-pitch").textContent).toBe(
      "The language pack is already on this machine; what is left is about 2 MB — the translation engine program. After it, every translation runs on this machine — nothing you translate leaves it, it works offline.",
    );
  });
});

describe("what the install screen offers", () => {
  const AFTER =
    " After it, every translation runs on this machine — nothing you translate leaves it, it works offline.";
  const FULL_TITLE = "Pelundra needs its on-device language pack";
  const ENGINE_TITLE = "Pelundra needs its translation engine";
  const FULL =
    "A one-time download of about 1.5 GB — the language pack (1.4 GB) and its checker (125 MB)." +
    AFTER +
    " Cancel keeps what is downloaded, and Download picks up where it stopped.";
  const sizes = { modelBytes: 1405763008, judgeBytes: 124835104, engineBytes: 1887922 };

  it.each([
    ["nothing is installed", { model: null, judge: null, ...sizes }, FULL_TITLE, FULL],
    // Whether the checker is there or not, the pack's download names both, as the install
    // fetches what of them is missing.
    ["only the checker is here", { model: null, judge: "/e/j", ...sizes }, FULL_TITLE, FULL],
    [
      "the language pack and its checker are here",
      { model: "/e/m", judge: "/e/j", ...sizes },
      ENGINE_TITLE,
      "The language pack is already on this machine; what is left is about 2 MB — the translation engine program." +
        AFTER,
    ],
    [
      "the language pack is here without its checker",
      { model: "/e/m", judge: null, ...sizes },
      ENGINE_TITLE,
      "The language pack is already on this machine; what is left is about 127 MB — the translation engine program (2 MB) and the checker (125 MB)." +
        AFTER,
    ],
    [
      "the status names no sizes",
      { model: "/e/m", judge: null },
      ENGINE_TITLE,
      "The language pack is already on this machine; what is left is about 127 MB — the translation engine program (2 MB) and the checker (125 MB)." +
        AFTER,
    ],
  ])("when %s", (_, status, title, pitch) => {
    const offer = installOffer(status);
    expect([offer.title, offer.pitch]).toEqual([title, pitch]);
    expect(offer.sizes).toEqual({ total: "1.5 GB", pack: "1.4 GB", checker: "125 MB" });
  });
});
