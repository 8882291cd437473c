// Links that open outside the app, in the system browser. On a desktop where no browser opens
// them (the opener ends unsuccessfully), the page says so and shows the address to copy.
import { el } from "../../ui/dom";

/** What is said when no browser opened a link; its address follows, to be copied. */
export const NO_BROWSER_TEXT =
  "No browser opened the page. Its address is below, to copy into your browser.";

/**
 * The note for a link no browser opened: the words, then the address in a read-only field whose
 * text is all selected when it takes the focus. `id` names the note; its field is `id`-address.
 */
export function noBrowserNote(url: string, id: string): HTMLElement {
  const field = el("input", {
    type: "text",
    class: "set-field set-address",
    id: `${id}-address`,
    readonly: true,
    "aria-label": "Address to copy",
  });
  field.value = url;
  field.addEventListener("focus", () => field.select());
  return el(
    "div",
    { class: "hint hint--error set-unopened", role: "alert", id },
    el("p", {}, NO_BROWSER_TEXT),
    field,
  );
}
