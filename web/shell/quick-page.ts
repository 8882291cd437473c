// Quick panel entry: builds the panel into #quick, in the theme the main window chose.
import "../desktop/bridge";
import { commands, onEvent } from "../desktop/commands";
import { deviceEngine } from "../engine/device";
import { getTranslationMemory, glossaryForRun } from "../stores/index";
import { byId } from "../ui/dom";
import { wasReloaded } from "../ui/reloaded";
import { systemClock } from "../ui/view";
import { applyTheme, storedTheme } from "../ui/preferences";
import { mountQuickPanel } from "./quick";

applyTheme(storedTheme());
// The panel lives as long as the application: a theme chosen later in the main window reaches
// it through the shared storage.
window.addEventListener("storage", () => applyTheme(storedTheme()));

mountQuickPanel({
  root: byId("quick"),
  keys: document,
  commands,
  onEvent,
  engine: deviceEngine,
  memory: getTranslationMemory,
  glossaryForRun,
  clipboard: () => navigator.clipboard,
  clock: systemClock,
  reloaded: wasReloaded(location.search),
});
