// The main window's dialogs and prompts as a person leaves them: Escape closes each one, and the
// focus goes back to the control that opened it, so the next key carries on from there.
import { resolve } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { Keys, startApp, type AppHandle } from "./harness";
import { dropFile } from "./page-files";
import { standInEngine } from "./stand-in";

const NOTES = resolve("tests/support/fixtures/formats/notes.txt");
const RECORDING = resolve("tests/support/fixtures/speech/harbour.ogg");

/** The focused element, named by its id or else its aria-label. */
const FOCUSED = `const a = document.activeElement;
  return !a || a === document.body ? "the page" : a.id ? "#" + a.id : a.getAttribute("aria-label");`;

describe("dialogs and prompts of the main window", () => {
  const engine = standInEngine();
  let app: AppHandle;
  const focused = () => app.execute<string>(FOCUSED);
  const gone = (script: string) => app.waitFor(`return !(${script})`, 10_000).then(() => true);

  beforeAll(async () => {
    app = await startApp({ env: engine.env });
    await app.waitFor(`return document.getElementById("main-ui").classList.contains("visible")`);
  });
  afterAll(async () => {
    await app?.dispose();
    engine.remove();
  });

  it("closes the voice-input prompt on Escape", async () => {
    const offered = `document.getElementById("stt-install").classList.contains("visible")`;
    await app.waitFor(`return document.getElementById("mic").classList.contains("visible")`);
    await app.click("#input");
    await app.click("#mic");
    await app.waitFor(`return ${offered}`);
    await app.press(Keys.Escape);
    expect(await gone(offered)).toBe(true);
    expect(await focused()).toBe("#input");

    // Cancel, which takes the focus as it is clicked, hands it back too.
    await app.click("#mic");
    await app.waitFor(`return ${offered}`);
    await app.click("#stt-install-cancel");
    expect(await gone(offered)).toBe(true);
    expect(await focused()).toBe("#input");
  });

  it("closes the Subtitles speech-model prompt on Escape", async () => {
    const offered = `!document.getElementById("subs-install").hidden`;
    await app.click("#tab-subs");
    await app.upload("#subs-file", RECORDING);
    await app.waitFor(
      `return document.getElementById("subs-filename").textContent === "harbour.ogg"`,
    );
    await app.click("#subs-run");
    await app.waitFor(`return ${offered}`);
    await app.press(Keys.Escape);
    expect(await gone(offered)).toBe(true);
    expect(await focused()).toBe("#subs-run");
  });

  it("gives the focus back to Edit when the Batch correction dialog closes", async () => {
    const open = `document.querySelector(".batch-editor") !== null`;
    const edit = `#batch-list button[aria-label="Edit the translation of notes.txt"]`;
    await app.click("#tab-batch");
    await dropFile(app, "#batch-drop", NOTES);
    await app.waitFor(
      `return document.getElementById("batch-status").textContent.startsWith("1 translated")`,
      60_000,
    );

    // Escape while typing in the dialog's text box.
    await app.click(edit);
    await app.find(".batch-editor__text");
    await app.type(".batch-editor__text", " More.");
    await app.press(Keys.Escape);
    expect(await gone(open)).toBe(true);
    expect(await focused()).toBe("Edit the translation of notes.txt");
    // The next Tab goes on from there, to the row's next button.
    await app.press(Keys.Tab);
    expect(await focused()).toBe("Open the folder holding notes.txt");

    // A saved correction draws the row again; its new Edit button takes the focus.
    await app.click(edit);
    await app.type(".batch-editor__text", " Corrected.");
    await app.click(".batch-editor .primary");
    expect(await gone(open)).toBe(true);
    expect(await app.text("#batch-list .batch-state")).toBe("notes.es.txt — edited");
    expect(await focused()).toBe("Edit the translation of notes.txt");
  });
});
