// What the shell does for its views: restoring a translation and going back to first run.
import { byId } from "../ui/dom";
import type { RestoredTranslation, ShellHooks } from "../ui/view";
import { showScreen } from "./startup";
import type { Tabs } from "./tabs";
import type { TranslateTab } from "../tabs/translate/view";

function selectIfOffered(select: HTMLSelectElement, value: string): void {
  if ([...select.options].some((o) => o.value === value)) select.value = value;
}

/**
 * The hooks over the page's tabs (looked up at call time) and its Translate tab. `resetInstall`
 * puts the install screen back as a first launch shows it.
 */
export function createShellHooks(
  root: ParentNode,
  tabs: () => Tabs,
  tab: Pick<TranslateTab, "setInput" | "setResult">,
  resetInstall: () => void = () => undefined,
): ShellHooks {
  return {
    showTab: (name) => tabs().showTab(name),
    restore(entry: RestoredTranslation) {
      tabs().showTab("translate");
      selectIfOffered(byId<HTMLSelectElement>("from", root), entry.source);
      selectIfOffered(byId<HTMLSelectElement>("to", root), entry.target);
      tab.setInput(entry.sourceText);
      tab.setResult(entry.resultText);
    },
    uninstalled() {
      // The next install ends on the main interface as the first one did: on the Translate tab,
      // whose text box then takes the focus.
      tabs().showTab("translate");
      resetInstall();
      showScreen(root, "install");
    },
  };
}
