import { describe, expect, it } from "vitest";
import {
  downloadErrorText,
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
  ])("%s → %s", (message, cause) => {
    expect(explainTranslateError(message).cause).toBe(cause);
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
    ["download failed (HTTP 503)", "The download could not reach the server."],
    ["download failed (HTTP 404)", "The download could not reach the server."],
    ["download failed (HTTP 304)", "The download did not finish."],
    ["download failed: Couldn't resolve host name", "The download could not reach the server."],
    ["operation timedout", "The download could not reach the server."],
    ["time out after 30 s", "The download could not reach the server."],
    ["checksum mismatch", "A downloaded file did not verify."],
    ["engine unpack failed (exit 2)", "The download finished but could not be unpacked."],
    ["download read failed: Transferred a partial file", "The download did not finish."],
  ])("%s → %s", (message, cause) => {
    expect(explainDownloadError(message).cause).toBe(cause);
  });

  it("joins the cause and the fix with one blank", () => {
    expect(downloadErrorText("cancelled")).toBe(
      "Download paused. What is already downloaded is kept — press Continue to resume.",
    );
  });
});
