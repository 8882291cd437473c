import { describe, expect, it } from "vitest";
import {
  downloadErrorText,
  downloadResumes,
  explainDownloadError,
  explainTranslateError,
  translateErrorText,
} from "./explain";

describe("explainTranslateError", () => {
  it.each([
    ["translate engine failed: exit 3", "Translation failed."],
    ["the translation model is not installed", "The language pack is not installed yet."],
    ["engine binary missing", "The language pack is not installed yet."],
    ["std::bad_alloc", "This machine ran out of memory on that text."],
    ["translation timed out", "The translation took too long and was stopped."],
    ["translate daemon exited", "The translation engine stopped unexpectedly."],
    ["the engine crashed", "The translation engine stopped unexpectedly."],
    ["Native error 7", "The translation engine stopped unexpectedly."],
    ["write: Broken pipe", "The translation engine stopped unexpectedly."],
    ["aborted", "Stopped."],
    // Earlier rows win: a run stopped while the engine timed out reads as the time-out.
    ["aborted: timed out", "The translation took too long and was stopped."],
    [
      "source and target are the same language (engine not installed)",
      "The source and target are the same language.",
    ],
    ["  ", "Translation failed."],
    // The program went away while Pelundra ran: its start finds no file.
    [
      "failed to spawn translate engine: No such file or directory",
      "The translation engine program is missing from this machine.",
    ],
    [
      "the translation engine program is missing",
      "The translation engine program is missing from this machine.",
    ],
    // Any other failure to start it is still the engine stopping.
    [
      "failed to spawn translate engine: Permission denied",
      "The translation engine stopped unexpectedly.",
    ],
    // A file the engine cannot read shows the engine's own reason, before any word in it counts.
    [
      "translate engine failed: the translation model could not be loaded: /h/.pelundra/engine/madlad-q3km.gguf is not a readable GGUF model file (out of memory).",
      "The language pack on this machine cannot be loaded — the engine says: /h/.pelundra/engine/madlad-q3km.gguf is not a readable GGUF model file (out of memory).",
    ],
  ])("%s → %s", (message, cause) => {
    expect(explainTranslateError(message).cause).toBe(cause);
  });

  it("names the way back that the tabs offer, never the first-run screen", () => {
    for (const message of [
      "translate engine failed: the translation model could not be loaded: bad",
      "translate daemon exited",
      "translate engine failed: exit 3",
    ]) {
      const { fix } = explainTranslateError(message);
      expect(fix).toMatch(/[Oo]pen Settings, press “Remove language pack and engine”/);
      expect(fix).not.toMatch(/first-run/);
    }
  });

  it("joins the cause and the fix with one blank", () => {
    expect(translateErrorText("translation timed out")).toBe(
      "The translation took too long and was stopped. Try again with a shorter text — if it keeps happening, restart Pelundra.",
    );
  });
});

describe("explainDownloadError", () => {
  it.each([
    ["cancelled", "Download paused."],
    ["Download CANCELED by user", "Download paused."],
    // Only the whole word counts.
    ["uncancelled transfer", "The download did not finish."],
    ["write failed: No space left on device", "There is not enough free space on this machine."],
    ["ENOSPC", "There is not enough free space on this machine."],
    ["cannot create /x: Permission denied", "Pelundra could not write to its own folder."],
    // Permission comes before connection.
    [
      "permission denied while opening the connection",
      "Pelundra could not write to its own folder.",
    ],
    ["download failed (HTTP 503)", "The download server is unavailable right now."],
    ["download failed (HTTP 404)", "The download could not reach the server."],
    ["download failed (HTTP 304)", "The download did not finish."],
    ["download failed: Couldn't resolve host name", "The download could not reach the server."],
    ["operation timedout", "The download could not reach the server."],
    ["time out after 30 s", "The download could not reach the server."],
    ["checksum mismatch", "A downloaded file did not verify."],
    ["engine unpack failed (exit 2)", "The download finished but could not be unpacked."],
    ["download read failed: Transferred a partial file", "The download did not finish."],
    [
      "the server's language pack is 11 bytes, not 1405763008 — it is not the expected file, so it was removed; downloading it again will not help",
      "The server's file is not the expected language pack: its size is wrong.",
    ],
    [
      "model download was truncated — removed; try again",
      "The download ended before the whole file arrived.",
    ],
  ])("%s → %s", (message, cause) => {
    expect(explainDownloadError(message).cause).toBe(cause);
  });

  it("joins the cause and the fix with one blank", () => {
    expect(downloadErrorText("cancelled")).toBe(
      "Download paused. What is already downloaded is kept — press Continue to resume.",
    );
  });
});

describe("downloadResumes", () => {
  it.each([
    [
      "download read failed: Connection reset by peer — the part already downloaded is kept, and the next attempt resumes from it",
      true,
    ],
    [
      "download failed (HTTP 503) — the part already downloaded is kept, and the next attempt resumes from it",
      true,
    ],
    // Refused before a byte arrived: there is nothing to continue from.
    ["download failed (HTTP 503)", false],
    ["download read failed: Connection reset by peer", false],
    ["model download was truncated — removed; try again", false],
    [
      "the server's language pack is 11 bytes, not 1405763008 — it is not the expected file, so it was removed; downloading it again will not help",
      false,
    ],
    ["engine unpack failed (exit Some(2))", false],
    ["engine unpacked but the binary was not found", false],
  ])("%s → %s", (message, resumes) => {
    expect(downloadResumes(message)).toBe(resumes);
  });
});
