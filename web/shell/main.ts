// Main window entry: writes the screen, wires the shell, then starts without waiting.
import "../desktop/bridge";
import { installChangeSync, installFocusSync, installLocalLog } from "../account/sync/index";
import { commands, onEvent } from "../desktop/commands";
import { deviceEngine, probeJudge } from "../engine/device";
import {
  FALLBACK_JUDGE_BYTES,
  FALLBACK_MODEL_BYTES,
  installOffer,
  mountInstallScreen,
  pitchText,
} from "./install";
import { pageTopicHooks } from "../tabs/translate/topic-hooks";
import { getJudgeEmbedder } from "../pipeline/index";
import { cleanScreenText } from "../pictures/index";
import { byId } from "../ui/dom";
import { systemClock, TRANSLATE_TIER, type ViewOptions } from "../ui/view";
import { installDropTarget, openTabWithFile, readDroppedFile, unknownFileText } from "./drop";
import { createShellHooks } from "./hooks";
import { mountCommandPalette, shellCommands } from "./palette";
import { applyTheme, storedTheme } from "../ui/preferences";
import { listenToNativeEvents, showScreen, startApp } from "./startup";
import { buildViewTemplates, createTabs, installTabKeys, TABS } from "./tabs";
import { writeTemplate } from "./template";
import { installUnsavedGuard } from "./unsaved";
import { wasReloaded } from "../ui/reloaded";
import { installPitch, packSizes } from "../ui/texts";
import { createTranslateTab } from "../tabs/translate/view";

const log = (...args: unknown[]) => console.error(...args);
// Loaded again by the window after the page's web process ended: the page says so and brings
// back what was typed.
const reloaded = wasReloaded(location.search);

// 1. The screen, with the built-in sizes in the pitch until the engine reports its own.
const sizes = packSizes(FALLBACK_MODEL_BYTES, FALLBACK_JUDGE_BYTES);
writeTemplate(byId("app"), TABS, installPitch("machine", sizes), pitchText(sizes));
buildViewTemplates(document, TABS, log);

// 2. The Translate tab and the native events it answers; the stored theme.
const translateTab = createTranslateTab({
  root: document,
  engine: deviceEngine,
  commands,
  topics: pageTopicHooks,
  reloaded,
});
void listenToNativeEvents(onEvent, translateTab, cleanScreenText, () =>
  tabs.showTab("translate"),
).catch((e) => log("[shell] native events unavailable:", e));
applyTheme(storedTheme());

// 3. Tabs, drops, the palette, the tab keys and the install screen.
const shell = createShellHooks(
  document,
  () => tabs,
  translateTab,
  () => {
    installScreen.reset();
    // The removal took the engine folder's files: the screen says what an install fetches now.
    void commands.engineStatus().then(
      (status) => installScreen.setOffer(installOffer(status)),
      () => undefined,
    );
  },
);
// A close that would quit asks first about translations the tabs have not saved.
const unsavedGuard = installUnsavedGuard({ tabs: () => tabs, commands, onEvent, log });
const viewOptions: ViewOptions = {
  engine: deviceEngine,
  tier: () => TRANSLATE_TIER,
  services: { commands, onEvent, judge: getJudgeEmbedder, clock: systemClock },
  shell: { ...shell, unsavedChanged: unsavedGuard.changed },
};
const tabs = createTabs({ root: document, viewOptions: () => viewOptions, log });
let unknownDropLine = "";
installDropTarget(
  window,
  {
    shownTab: () => tabs.shown(),
    onFile: (view, file) => openTabWithFile(tabs, view, file),
    onTooLarge: (view, name, size) => {
      tabs.showTab(view);
      tabs.controller(view)?.refuse?.(name, size);
    },
    onUnknown: (name) => {
      tabs.showTab("translate");
      unknownDropLine = unknownFileText(name);
      translateTab.setError(unknownDropLine);
    },
    // A folder goes to the one tab that takes folders.
    onFolder: (folder) => {
      tabs.showTab("batch");
      tabs.controller("batch")?.acceptFolder?.(folder);
    },
    onOpenable: () => {
      // The line about a file of an unknown kind goes with the next good drop; any other error
      // the Translate tab shows by then stays.
      if (unknownDropLine !== "" && byId("error").textContent === unknownDropLine) {
        translateTab.setError("");
      }
      unknownDropLine = "";
    },
  },
  {
    listen: (handler) =>
      void onEvent("files-dropped", handler).catch((e) =>
        log("[drop] dropped files unavailable:", e),
      ),
    read: (file) => readDroppedFile(file),
    log,
  },
);
// The palette and the tab keys act on the main interface only, never behind the first-run screen.
const mainShown = () => byId("main-ui").classList.contains("visible");
mountCommandPalette({
  active: mainShown,
  commands: () =>
    shellCommands(tabs.entries, {
      showTab: tabs.showTab,
      tabText: (t) => document.querySelector(t.tab)?.textContent ?? "",
      scanScreen: () => translateTab.scanScreen(),
      swapLanguages: () => byId("swap").click(),
    }),
});
installTabKeys(window, tabs, mainShown);
const installScreen = mountInstallScreen({
  root: document,
  commands,
  now: () => performance.now(),
  showMain: () => showScreen(document, "main"),
  log,
});
void onEvent("engine-install-progress", installScreen.onInstallProgress).catch((e) =>
  log("[install] progress events unavailable:", e),
);

// 4. Which screen, and the checker.
void startApp({
  root: document,
  commands,
  setInstallOffer: installScreen.setOffer,
  probeJudge: () => probeJudge(),
  translateTab,
  reloaded,
});

// 5. Sync when the window comes to the front (signed in, sync on, at most every five minutes),
// and a few seconds after a change to the glossary or the history.
// What a sync pulled shows at once in an open Glossary or History tab. Records that leave the
// stores are noted as they go, so the sync tells a deletion (and its time) from a pruning.
installLocalLog();
const showSynced = () => {
  for (const name of ["glossary", "history"]) tabs.controller(name)?.refresh?.();
};
installFocusSync(showSynced);
installChangeSync(showSynced);

// 6. The microphone input, last.
void translateTab.initMic();
