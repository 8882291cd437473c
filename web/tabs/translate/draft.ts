// What is in the Translate tab's text box and pickers, saved as it changes, so that a page the
// window had to load again (its web process ended) comes back with the text a person typed.
import { definePref, parseJsonObject } from "../../ui/prefs";

export const DRAFT_KEY = "pelundra.translate.draft";

export interface TranslateDraft {
  text: string;
  source: string;
  target: string;
}

function parseDraft(raw: string): TranslateDraft | null | undefined {
  const o = parseJsonObject(raw);
  if (!o) return undefined;
  const { text, source, target } = o;
  return typeof text === "string" && typeof source === "string" && typeof target === "string"
    ? { text, source, target }
    : undefined;
}

export const draftPref = definePref<TranslateDraft | null>(DRAFT_KEY, () => null, parseDraft);
