import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { Keys, startApp, type AppHandle } from "./harness";
import { standInEngine } from "./stand-in";

// Which tab is showing, as the page presents it: the selected button and the one visible panel.
const SHOWN = `
  const selected = [...document.querySelectorAll('[role="tab"][aria-selected="true"]')].map((b) => b.id);
  const panels = [...document.querySelectorAll('[role="tabpanel"]')].filter((p) => !p.hidden).map((p) => p.id);
  return { selected, panels };`;

describe("the main window with the engine installed", () => {
  const engine = standInEngine();
  let app: AppHandle;
  beforeAll(async () => {
    app = await startApp({ env: engine.env });
  });
  afterAll(async () => {
    await app?.dispose();
    engine.remove();
  });

  it("opens on the Translate tab with the text box focused", async () => {
    await app.waitFor(`return document.getElementById("main-ui").classList.contains("visible")`);
    expect(await app.execute(`return document.getElementById("install").className`)).not.toMatch(
      /visible/,
    );
    expect(await app.execute(SHOWN)).toEqual({
      selected: ["tab-translate"],
      panels: ["view-translate"],
    });
    expect(await app.execute(`return document.activeElement.id`)).toBe("input");
    await app.screenshot("main-interface");
  });

  it("switches tabs by click and by Control with a digit", async () => {
    await app.click("#tab-docs");
    expect(await app.execute(SHOWN)).toEqual({ selected: ["tab-docs"], panels: ["view-docs"] });
    await app.press(Keys.Control, "0");
    expect(await app.execute(SHOWN)).toEqual({
      selected: ["tab-settings"],
      panels: ["view-settings"],
    });
    await app.press(Keys.Control, Keys.Shift, "1");
    expect(await app.execute(SHOWN)).toMatchObject({ selected: ["tab-settings"] });
    await app.press(Keys.Control, "1");
    expect(await app.execute(SHOWN)).toMatchObject({ selected: ["tab-translate"] });
    expect(await app.execute(`return document.activeElement.id`)).toBe("input");
  });

  it("runs a command typed into the palette and gives focus back on Escape", async () => {
    await app.press(Keys.Control, "k");
    await app.find("#cmdk-input");
    await app.type("#cmdk-input", "pic");
    expect(
      await app.execute(
        `return [...document.querySelectorAll("#cmdk-list li")].map((li) => li.textContent)`,
      ),
    ).toEqual(["Go to PicturesCtrl+5"]);
    await app.screenshot("command-palette");
    await app.press(Keys.Enter);
    expect(await app.execute(SHOWN)).toMatchObject({ selected: ["tab-pics"] });
    expect(await app.execute(`return document.getElementById("cmdk").hidden`)).toBe(true);

    await app.click("#tab-translate");
    await app.click("#cmdk-open");
    await app.type("#cmdk-input", "zzzz");
    expect(await app.text("#cmdk-list")).toBe("Nothing matches that.");
    await app.press(Keys.Escape);
    expect(await app.execute(`return document.getElementById("cmdk").hidden`)).toBe(true);
    expect(await app.execute(`return document.activeElement.id`)).toBe("cmdk-open");
  });
});
