import { describe, expect, it, vi } from "vitest";
import type { UnsavedChoice, UnsavedWork } from "../ui/unsaved";
import type { ViewController } from "../ui/view";
import { installUnsavedGuard } from "./unsaved";
import type { Tabs } from "./tabs";

/** Tabs of which `docs` and `pdf` hold unsaved work named after them, until it is saved. */
function fakeTabs() {
  const shown: string[] = [];
  const saved: string[] = [];
  const work = new Map<string, UnsavedWork | null>();
  for (const name of ["docs", "pdf"]) {
    work.set(name, {
      name: `${name}.es.txt`,
      save: async () => {
        saved.push(name);
        work.set(name, null);
        return true;
      },
    });
  }
  const controllers = new Map<string, ViewController>(
    ["translate", "docs", "pdf"].map((n) => [n, { unsaved: () => work.get(n) ?? null }]),
  );
  const tabs: Tabs = {
    showTab: (name) => shown.push(name),
    shown: () => "translate",
    controller: (name) => controllers.get(name),
    entries: ["translate", "docs", "pdf"].map((name) => ({
      name,
      tab: `#tab-${name}`,
      panel: `#view-${name}`,
    })) as unknown as Tabs["entries"],
  };
  return { tabs, shown, saved, work };
}

function setUp(answers: UnsavedChoice[]) {
  const fake = fakeTabs();
  let closeRequested: () => void = () => undefined;
  const commands = {
    mainUnsaved: vi.fn(() => Promise.resolve(null)),
    closeMainWindow: vi.fn(() => Promise.resolve(null)),
  };
  const asked: string[] = [];
  const guard = installUnsavedGuard({
    tabs: () => fake.tabs,
    commands,
    onEvent: ((event: string, handler: () => void) => {
      if (event === "close-requested") closeRequested = handler;
      return Promise.resolve(() => undefined);
    }) as never,
    ask: async (name) => {
      asked.push(name);
      return answers.shift() ?? "cancel";
    },
    log: () => undefined,
  });
  const settled = () => new Promise((r) => setTimeout(r, 0));
  return { ...fake, guard, commands, asked, close: () => closeRequested(), settled };
}

describe("closing the window with unsaved translations", () => {
  it.each([
    // Every tab's work is asked about in tab order, on its own tab; the window closes only when
    // none was cancelled.
    { answers: ["save", "discard"], asked: 2, saved: ["docs"], closes: true },
    { answers: ["discard", "save"], asked: 2, saved: ["pdf"], closes: true },
    { answers: ["discard", "cancel"], asked: 2, saved: [], closes: false },
    { answers: ["cancel"], asked: 1, saved: [], closes: false },
  ] as { answers: UnsavedChoice[]; asked: number; saved: string[]; closes: boolean }[])(
    "$answers",
    async ({ answers, asked, saved, closes }) => {
      const t = setUp(answers);
      t.close();
      await t.settled();
      expect(t.asked).toEqual(["docs.es.txt", "pdf.es.txt"].slice(0, asked));
      expect(t.shown).toEqual(["docs", "pdf"].slice(0, asked));
      expect(t.saved).toEqual(saved);
      expect(t.commands.closeMainWindow).toHaveBeenCalledTimes(closes ? 1 : 0);
    },
  );

  it("tells the desktop only when whether anything is unsaved changes", () => {
    const t = setUp([]);
    t.guard.changed();
    t.guard.changed();
    t.work.set("docs", null);
    t.guard.changed();
    t.work.set("pdf", null);
    t.guard.changed();
    expect(t.commands.mainUnsaved.mock.calls).toEqual([[true], [false]]);
  });
});
