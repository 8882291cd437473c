// The first-run install screen: Download, Cancel, and the progress of the three downloads with a
// remaining-time estimate. Its markup is part of the main window's template.
import type { Commands, EngineStatus, InstallProgress } from "../desktop/commands";
import { errorMessage } from "../ui/errors";
import { byId } from "../ui/dom";
import { downloadResumes, explainDownloadError } from "../ui/explain";
import {
  engineInstallPitch,
  installPitch,
  megabytesText,
  packSizes,
  type InstallPitch,
  type PackSizes,
} from "../ui/texts";

/** The sizes the screen names until the native side reports its own. */
export const FALLBACK_MODEL_BYTES = 1405763008;
export const FALLBACK_JUDGE_BYTES = 124835104;
/** The engine archive's expected size. */
export const FALLBACK_ENGINE_BYTES = 2097152;

const paragraph = (p: InstallPitch) =>
  [p.size, p.after, p.during].filter((t) => t !== "").join(" ");

/** The pitch paragraph: the size, what follows and what Cancel does, as one text. */
export function pitchText(sizes: PackSizes): string {
  return paragraph(installPitch("machine", sizes));
}

/** What the install screen offers: its title and paragraph, and the sizes its progress names. */
export interface InstallOffer {
  title: string;
  pitch: string;
  sizes: PackSizes;
}

/**
 * The offer for the files the engine's status finds missing: the whole language pack with its
 * checker, or, when the language pack is already here, only what an install would fetch.
 */
export function installOffer(
  status: Pick<EngineStatus, "model" | "judge"> &
    Partial<Pick<EngineStatus, "modelBytes" | "judgeBytes" | "engineBytes">>,
): InstallOffer {
  const number = (n: unknown, fallback: number) => (typeof n === "number" ? n : fallback);
  const judgeBytes = number(status.judgeBytes, FALLBACK_JUDGE_BYTES);
  const sizes = packSizes(number(status.modelBytes, FALLBACK_MODEL_BYTES), judgeBytes);
  const p = status.model
    ? engineInstallPitch(
        number(status.engineBytes, FALLBACK_ENGINE_BYTES),
        status.judge ? null : judgeBytes,
      )
    : installPitch("machine", sizes);
  return { title: p.title, pitch: paragraph(p), sizes };
}

/** A byte count as the progress label writes it ("1.4 GB", "125 MB"). */
export const formatDownloadBytes = megabytesText;

export interface RateSample {
  stage: string;
  t: number;
  bytes: number;
}

const WINDOW_MS = 10_000;
const MIN_SPAN_MS = 5_000;

/**
 * Records one progress event in `samples` and estimates the time left from the rate over the
 * last ten seconds or so. A new stage starts a new estimate; there is none for the first five
 * seconds of a stage, without a total, or while nothing new has arrived. `now` is a monotonic
 * clock in milliseconds.
 */
export function installEtaText(
  samples: RateSample[],
  stage: string,
  received: number,
  total: number,
  now: number,
): string | null {
  if (samples.length > 0 && samples[0]!.stage !== stage) samples.length = 0;
  samples.push({ stage, t: now, bytes: received });
  while (samples.length > 2 && now - samples[0]!.t > WINDOW_MS) samples.shift();
  const base = samples[0]!;
  const span = now - base.t;
  if (total === 0 || span < MIN_SPAN_MS || received <= base.bytes) return null;
  const rate = (received - base.bytes) / span;
  const remaining = (total - received) / rate;
  if (remaining < 15_000) return "almost done";
  if (remaining < 90_000) return "less than a minute left";
  return `about ${Math.floor(remaining / 60_000 + 0.5)} min left`;
}

export interface InstallScreenDeps {
  /** The document or element holding the install screen's ids. */
  root: ParentNode;
  commands: Pick<Commands, "engineInstall" | "engineCancelInstall">;
  /** Monotonic milliseconds. */
  now(): number;
  /** Switches to the main interface once the install has finished. */
  showMain(): void;
  log?(...args: unknown[]): void;
}

export interface InstallScreen {
  runInstall(): Promise<void>;
  cancel(): void;
  onInstallProgress(payload: InstallProgress): void;
  /** Says what an install fetches, from the engine's status, with the sizes it reports. */
  setOffer(offer: InstallOffer): void;
  /**
   * Puts the screen back as a first launch shows it (the engine was removed): Download enabled
   * under its first label, no progress, no failure text.
   */
  reset(): void;
}

/** Wires the install screen's buttons; progress events go to `onInstallProgress`. */
export function mountInstallScreen(deps: InstallScreenDeps): InstallScreen {
  const get = (id: string) => byId(id, deps.root);
  const button = get("install-btn") as HTMLButtonElement;
  const cancelButton = get("install-cancel") as HTMLButtonElement;
  const wrap = get("progress-wrap");
  const bar = get("progress-bar");
  const label = get("progress-label");
  const error = get("install-error");
  const log = deps.log ?? ((...args: unknown[]) => console.error(...args));
  const firstLabel = button.textContent ?? "";
  let sizes = packSizes(FALLBACK_MODEL_BYTES, FALLBACK_JUDGE_BYTES);
  const samples: RateSample[] = [];
  /** Hides the bar and forgets the progress shown and the rate it was estimated from. */
  const clearProgress = () => {
    wrap.classList.remove("visible");
    bar.style.width = "0%";
    label.textContent = "";
    samples.length = 0;
  };

  const screen: InstallScreen = {
    async runInstall() {
      button.disabled = true;
      cancelButton.hidden = false;
      cancelButton.disabled = false;
      cancelButton.textContent = "Cancel";
      wrap.classList.add("visible");
      error.textContent = "";
      samples.length = 0;
      try {
        await deps.commands.engineInstall();
        deps.showMain();
      } catch (e) {
        const m = errorMessage(e);
        if (m.toLowerCase() === "cancelled") {
          label.textContent = "Paused — what is downloaded is kept.";
          error.textContent = "";
          button.textContent = "Continue download";
        } else {
          // The last progress (a full bar, an estimate of the time left) is not true any more.
          clearProgress();
          if (m.toLowerCase().includes("not enough disk space")) {
            error.textContent = `${m.charAt(0).toUpperCase()}${m.slice(1)}.`;
            button.textContent = "Download & install";
          } else {
            try {
              log("[install] failed:", m);
            } catch {
              // A console that cannot write changes nothing here.
            }
            // Promise a resume only where the native side kept the partial file.
            const resumes = downloadResumes(m);
            error.textContent =
              `That didn't finish. ${explainDownloadError(m).fix}` +
              (resumes
                ? " It picks up where it stopped, so nothing already fetched is downloaded twice."
                : "");
            button.textContent = resumes ? "Continue download" : "Download & install";
          }
        }
        button.disabled = false;
      } finally {
        cancelButton.hidden = true;
      }
    },

    cancel() {
      cancelButton.disabled = true;
      cancelButton.textContent = "Stopping…";
      // The running install answers the cancel by rejecting; nothing waits for this reply.
      deps.commands.engineCancelInstall().catch(() => undefined);
    },

    onInstallProgress({ stage, received, total, message }) {
      const pct = total > 0 ? Math.min(100, (received / total) * 100) : 0;
      bar.style.width = `${pct}%`;
      const what =
        stage === "model"
          ? `language pack (${sizes.pack})`
          : stage === "judge"
            ? `checker (${sizes.checker})`
            : "engine";
      const eta = installEtaText(samples, stage, received, total, deps.now());
      label.textContent = message
        ? message
        : `Downloading ${what}… ${formatDownloadBytes(received)}` +
          (total !== 0 ? ` / ${formatDownloadBytes(total)}` : "") +
          (eta ? ` · ${eta}` : "");
    },

    setOffer(offer) {
      sizes = offer.sizes;
      const title = get("install").querySelector("h2");
      if (title) title.textContent = offer.title;
      get("install-pitch").textContent = offer.pitch;
    },

    reset() {
      button.disabled = false;
      button.textContent = firstLabel;
      cancelButton.hidden = true;
      cancelButton.disabled = false;
      cancelButton.textContent = "Cancel";
      clearProgress();
      error.textContent = "";
    },
  };

  button.addEventListener("click", () => void screen.runInstall());
  cancelButton.addEventListener("click", () => screen.cancel());
  return screen;
}
