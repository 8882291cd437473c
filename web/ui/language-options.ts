// Language pickers: one option per language, named in English and, where it differs, in its own
// name ("German · Deutsch").
import { LANGUAGES, type Language } from "../pipeline/index";
import { el } from "./dom";

/** "English", or "German · Deutsch" when the language's own name differs. */
export function languageOptionText(lang: Pick<Language, "nameEn" | "nameNative">): string {
  return lang.nameEn === lang.nameNative ? lang.nameEn : `${lang.nameEn} · ${lang.nameNative}`;
}

/**
 * Fills a picker with every language, after an "auto" option with the given text when there is
 * one. The picker's earlier options are replaced.
 */
export function fillLanguageOptions(select: HTMLSelectElement, autoText?: string): void {
  select.replaceChildren(
    ...(autoText === undefined ? [] : [el("option", { value: "auto" }, autoText)]),
    ...LANGUAGES.map((l) => el("option", { value: l.flores }, languageOptionText(l))),
  );
}
