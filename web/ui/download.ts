// Saves what a view made (a translated document, subtitles, a CSV) as a file the user keeps.

/**
 * Offers `blob` as a download named `name`, through a temporary link to a blob URL; the
 * desktop asks where to save it and never replaces a file silently. The blob's address is
 * released a minute later rather than at once, since not every engine has read the blob by the
 * time the click returns.
 */
export function saveBlob(
  blob: Blob,
  name: string,
  doc: Document = document,
  revokeAfterMs = 60_000,
): void {
  const url = URL.createObjectURL(blob);
  const link = doc.createElement("a");
  link.href = url;
  link.download = name;
  link.hidden = true;
  doc.body.append(link);
  try {
    link.click();
  } finally {
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), revokeAfterMs);
  }
}

/** Offers `text` as a UTF-8 text file named `name`; the desktop asks where to save it. */
export function downloadTextFile(name: string, text: string, doc: Document = document): void {
  saveBlob(new Blob([text], { type: "text/plain;charset=utf-8" }), name, doc, 1000);
}
