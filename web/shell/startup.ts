// The page's start: which screen shows, the checker probe and the native events the main
// window reacts to.
import type { Commands, DesktopEvents } from "../desktop/commands";
import type { UnlistenFn } from "../desktop/bridge";
import { byId } from "../ui/dom";
import { errorMessage } from "../ui/errors";
import { RELOADED_TEXT } from "../ui/reloaded";
import { ENGINE_PLATFORMS } from "../ui/texts";
import type { TranslateTab } from "../tabs/translate/view";
import { installOffer, type InstallOffer } from "./install";

/** Shows one of the two screens and hides the other; the main interface gets the text box's focus. */
export function showScreen(root: ParentNode, which: "main" | "install"): void {
  byId("main-ui", root).classList.toggle("visible", which === "main");
  byId("install", root).classList.toggle("visible", which === "install");
  if (which === "main") byId("input", root).focus();
}

export interface StartDeps {
  root: ParentNode;
  commands: Pick<Commands, "engineStatus" | "engineEnsureJudge">;
  /** Says on the install screen what an install would fetch. */
  setInstallOffer(offer: InstallOffer): void;
  probeJudge(): Promise<boolean>;
  translateTab: Pick<TranslateTab, "setError">;
  /** The window loaded the page again after its web process ended; the page says so. */
  reloaded?: boolean;
}

/**
 * Asks the engine's status and shows the main interface when the engine program and model are
 * installed (then probes the checker and, when it is missing, fetches it in the background), or
 * the install screen. A bridge that does not answer still leaves a usable main interface.
 */
export async function startApp(deps: StartDeps): Promise<void> {
  let status;
  try {
    status = await deps.commands.engineStatus();
  } catch (e) {
    showScreen(deps.root, "main");
    const unavailable = `engine bridge unavailable: ${errorMessage(e)}`;
    deps.translateTab.setError(deps.reloaded ? `${RELOADED_TEXT} ${unavailable}` : unavailable);
    return;
  }
  deps.setInstallOffer(installOffer(status));
  if (status.cli && status.model) {
    showScreen(deps.root, "main");
    if (deps.reloaded) deps.translateTab.setError(RELOADED_TEXT);
    await deps.probeJudge().catch(() => false);
    if (status.judge === null) {
      // The checker downloads in the background; a failure only means runs go without it.
      deps.commands
        .engineEnsureJudge()
        .then((after) => (after.judge ? deps.probeJudge() : false))
        .catch(() => false);
    }
    return;
  }
  showScreen(deps.root, "install");
  if (deps.reloaded) byId("install-error", deps.root).textContent = RELOADED_TEXT;
  if (status.platformSupported !== true) {
    byId("install-btn", deps.root).style.display = "none";
    byId("install-error", deps.root).textContent =
      `The native engine has no binary for this platform yet (${ENGINE_PLATFORMS.join(", ")} only).`;
  }
}

/** What a picked region with nothing to translate says: the words of the native side's own. */
export const NO_REGION_TEXT = "No text was recognized in that region";

type OnEvent = <K extends keyof DesktopEvents>(
  event: K,
  handler: (payload: DesktopEvents[K]) => void,
) => Promise<UnlistenFn>;

/**
 * The native events of the main window: the daemon's state for a running translation, text
 * from the quick panel and from a screen capture, and a capture's failure. Text the quick panel
 * opens in the main window, and a picked region's text or failure, bring the Translate tab to
 * the front, since the window was shown for them; the daemon's state leaves the tab as it is.
 */
export function listenToNativeEvents(
  onEvent: OnEvent,
  tab: TranslateTab,
  cleanScreenText: (text: string) => string,
  showTranslateTab: () => void,
): Promise<UnlistenFn[]> {
  return Promise.all([
    onEvent("engine-daemon-state", (e) => tab.daemonState(e)),
    onEvent("hotkey-translate", (payload) => {
      const text = String(payload?.text ?? "").trim();
      if (text === "") return;
      showTranslateTab();
      tab.setLanguages(payload.source, payload.target);
      tab.setInput(text);
      tab.runTranslateView();
    }),
    onEvent("ocr-translate", (payload) => {
      const text = cleanScreenText(String(payload ?? ""));
      showTranslateTab();
      // The clean-up took out every line (a footer, a phone number): nothing is left to read.
      if (text === "") {
        tab.setError(NO_REGION_TEXT);
        return;
      }
      tab.markFromScreenshot();
      tab.setInput(text);
      // A new pick owns the tab: a translation of an earlier pick still running gives way.
      tab.translateNewText();
    }),
    onEvent("ocr-error", (payload) => {
      showTranslateTab();
      tab.setError(payload ? String(payload) : "Screen capture failed");
    }),
  ]);
}
