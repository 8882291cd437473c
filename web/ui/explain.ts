// Turns a native error text into a sentence for people: what happened and what to do. The raw
// text goes to the console; the screens show these.

export interface ErrorExplanation {
  cause: string;
  fix: string;
}

// A cause may quote what the pattern found (the engine's own reason, say).
type Rule = readonly [
  pattern: RegExp,
  cause: string | ((found: RegExpExecArray) => string),
  fix: string,
];

// Where a broken or missing engine is put right while the tabs show: the first-run screen
// comes back only after a removal.
const REINSTALL_FIX =
  "Open Settings, press “Remove language pack and engine”, then download it again from the screen that follows.";

/** A quoted reason as the end of a sentence: trimmed, with one full stop. */
function asSentenceEnd(reason: string): string {
  const t = reason.trim().replace(/[.\s]+$/, "");
  return `${t}.`;
}

// First match wins, so the order matters: "timed out" also reads as an engine failure, and an
// aborted run mentions the engine it stopped.
const TRANSLATE_RULES: readonly Rule[] = [
  [
    /same language/i,
    "The source and target are the same language.",
    "Pick a different target language, or swap the two.",
  ],
  // The engine runs but cannot read the file of the right size in the engine folder; its own
  // reason is worth showing, since retrying never helps.
  [
    /translation model could not be loaded: (.+)/is,
    (found) =>
      `The language pack on this machine cannot be loaded — the engine says: ${asSentenceEnd(found[1] ?? "")}`,
    REINSTALL_FIX,
  ],
  // The engine program went away while Pelundra ran (the language pack is still there). A new
  // start opens on the install screen, which fetches only what is missing.
  [
    /engine program is missing|failed to spawn translate (?:engine|daemon): no such file/i,
    "The translation engine program is missing from this machine.",
    "Quit Pelundra and open it again: it starts on its install screen, where Download & install fetches only the engine — the language pack is kept.",
  ],
  [
    /not installed|no model|model missing|engine binary|no binary/i,
    "The language pack is not installed yet.",
    "Install it once from the first-run screen — after that everything runs on this machine.",
  ],
  [
    /out of memory|allocation|oom|bad_alloc/i,
    "This machine ran out of memory on that text.",
    "Close other heavy apps or translate the text in smaller parts.",
  ],
  [
    /timed out|timeout/i,
    "The translation took too long and was stopped.",
    "Try again with a shorter text — if it keeps happening, restart Pelundra.",
  ],
  [
    /daemon exited|did not print READY|produced no output|state poisoned|without --serve|failed to spawn|broken pipe|connection reset|engine (?:crashed|died)|native (?:crash|error)/i,
    "The translation engine stopped unexpectedly.",
    "Try again — Pelundra restarts it automatically. If it keeps happening, open Settings, press “Remove language pack and engine”, then download it again.",
  ],
  [/abort/i, "Stopped.", "Finished sentences are kept."],
];

/** A file tab's words for an engine that gave up on a text, after the tab's own lead-in. */
export const ENGINE_TIMED_OUT_TEXT = "the translation engine did not answer in time; try again";

/**
 * The reason a file tab shows after "… failed: ": an engine that did not answer in time said for
 * people; any other message as it stands.
 */
export function fileFailureReason(message: string): string {
  return /timed out/i.test(message) ? ENGINE_TIMED_OUT_TEXT : message;
}

const TRANSLATE_FALLBACK: ErrorExplanation = {
  cause: "Translation failed.",
  fix: "Try again — if it keeps failing, restart Pelundra, or open Settings, press “Remove language pack and engine”, then download it again.",
};

const DOWNLOAD_RULES: readonly Rule[] = [
  [
    /\b(?:cancelled|canceled)\b/i,
    "Download paused.",
    "What is already downloaded is kept — press Continue to resume.",
  ],
  // A whole file arrived, and it is not the pack: the next attempt fetches the same one.
  [
    /not the expected file/i,
    "The server's file is not the expected language pack: its size is wrong.",
    "The server's file is not the expected language pack (its size is wrong), so retrying will not help — tell Support, and try again once the server is fixed.",
  ],
  [
    /truncated/i,
    "The download ended before the whole file arrived.",
    "Try again — the incomplete file was removed, so it downloads again from the start.",
  ],
  [
    /no space|disk full|enospc/i,
    "There is not enough free space on this machine.",
    "Free up a few gigabytes and try again — verified files are kept.",
  ],
  [
    /permission|denied|eacces|eperm/i,
    "Pelundra could not write to its own folder.",
    "Check that your account can write to your home folder, then try again.",
  ],
  [
    /HTTP 5\d\d/i,
    "The download server is unavailable right now.",
    "The server is unavailable right now — try again later.",
  ],
  [
    /HTTP [45]\d\d|http client|dns|resolve|timed? ?out|connection|network|unreachable/i,
    "The download could not reach the server.",
    "Check your connection and try again.",
  ],
  [
    /checksum|integrity|hash|corrupt/i,
    "A downloaded file did not verify.",
    "Try again — the bad file is discarded and re-fetched; verified ones are kept.",
  ],
  [
    /unpack|extract|zip|tar/i,
    "The download finished but could not be unpacked.",
    "Try again — retrying is safe, and verified files are kept.",
  ],
];

const DOWNLOAD_FALLBACK: ErrorExplanation = {
  cause: "The download did not finish.",
  fix: "Try again — retrying is safe, and verified files are kept.",
};

function explain(
  rules: readonly Rule[],
  fallback: ErrorExplanation,
  message: string,
): ErrorExplanation {
  const text = message.trim();
  for (const [pattern, cause, fix] of rules) {
    const found = pattern.exec(text);
    if (found) return { cause: typeof cause === "string" ? cause : cause(found), fix };
  }
  return { ...fallback };
}

/** Explains a failed translation (engine, pipeline or bridge text). Never fails. */
export function explainTranslateError(message: string): ErrorExplanation {
  return explain(TRANSLATE_RULES, TRANSLATE_FALLBACK, message);
}

/** Explains a failed download or install. Never fails. */
export function explainDownloadError(message: string): ErrorExplanation {
  return explain(DOWNLOAD_RULES, DOWNLOAD_FALLBACK, message);
}

/**
 * Whether a failed install left part of a file for the next attempt to continue from: the
 * native side says so only when it really kept one (not when nothing had arrived yet, when it
 * removed the file it judged, or for the engine archive, which is fetched anew each time).
 */
export function downloadResumes(message: string): boolean {
  return /\bkept, and the next attempt resumes\b/i.test(message);
}

/** The cause and the fix of a failed translation as one line. */
export function translateErrorText(message: string): string {
  const { cause, fix } = explainTranslateError(message);
  return `${cause} ${fix}`;
}

/** The cause and the fix of a failed download as one line. */
export function downloadErrorText(message: string): string {
  const { cause, fix } = explainDownloadError(message);
  return `${cause} ${fix}`;
}
