import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startApp, type AppHandle } from "./harness";

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

async function waitForFile(path: string, timeoutMs = 15_000): Promise<void> {
  for (let t = 0; t < timeoutMs; t += 100) {
    try {
      readFileSync(path);
      return;
    } catch {
      await sleep(100);
    }
  }
  throw new Error(`${path} did not appear`);
}

describe("downloads a page offers", () => {
  const downloads = mkdtempSync(join(tmpdir(), "pelundra-downloads-"));
  let app: AppHandle;
  // Large enough that a file shown before it is complete would be caught short.
  const content = "term,translation\n" + "Haus,house\n".repeat(300_000);
  beforeAll(async () => {
    app = await startApp({ env: { PELUNDRA_DOWNLOAD_DIR: downloads } });
    // A button that offers a file the way the views do: a temporary link to a blob with a
    // download name, clicked and removed, its address released a second later.
    await app.execute(
      `const button = document.createElement("button");
       button.id = "e2e-export";
       button.textContent = "Export";
       button.onclick = () => {
         const url = URL.createObjectURL(new Blob([arguments[0]], { type: "text/csv;charset=utf-8" }));
         const a = document.createElement("a");
         a.href = url;
         a.download = "glossary.csv";
         document.body.append(a);
         a.click();
         a.remove();
         setTimeout(() => URL.revokeObjectURL(url), 1000);
       };
       document.body.prepend(button);`,
      content,
    );
  });
  afterAll(async () => {
    await app?.dispose();
    rmSync(downloads, { recursive: true, force: true });
  });

  it("lands whole under its name and never over a file that is there", async () => {
    writeFileSync(join(downloads, "glossary.csv"), "kept");
    await app.click("#e2e-export");
    await waitForFile(join(downloads, "glossary (1).csv"));
    await app.click("#e2e-export");
    await waitForFile(join(downloads, "glossary (2).csv"));
    expect(readFileSync(join(downloads, "glossary.csv"), "utf8")).toBe("kept");
    expect(readFileSync(join(downloads, "glossary (1).csv"), "utf8")).toBe(content);
    expect(readFileSync(join(downloads, "glossary (2).csv"), "utf8")).toBe(content);
    // Nothing half-written is left behind, and the page stayed where it was.
    expect(readdirSync(downloads).sort()).toEqual([
      "glossary (1).csv",
      "glossary (2).csv",
      "glossary.csv",
    ]);
    expect(await app.url()).toBe("pelundra://localhost/index.html");
    await app.screenshot("download-offered");
  });
});
