// Builds elements for the views. Text always goes in as text (textContent or text nodes): file
// names, engine output, recognised text, remote labels and synced records are never markup.

/** Attributes set with setAttribute; `false`, `null` and `undefined` leave the attribute out. */
export type Attrs = Record<string, string | number | boolean | null | undefined>;

export type Child = Node | string | number | null | undefined | false;

/**
 * Creates an element with attributes and children. Strings and numbers become text nodes;
 * `null`, `undefined` and `false` children are skipped. `class` and `id` are ordinary attributes;
 * a `true` attribute is set empty (as `hidden` or `disabled` are written in markup).
 */
export function el<K extends keyof HTMLElementTagNameMap>(
  tag: K,
  attrs: Attrs = {},
  ...children: Child[]
): HTMLElementTagNameMap[K] {
  const node = document.createElement(tag);
  for (const [name, value] of Object.entries(attrs)) {
    if (value === false || value === null || value === undefined) continue;
    node.setAttribute(name, value === true ? "" : String(value));
  }
  append(node, ...children);
  return node;
}

/** Appends children as `el` does. */
export function append(parent: Node, ...children: Child[]): void {
  for (const child of children) {
    if (child === null || child === undefined || child === false) continue;
    parent.appendChild(typeof child === "object" ? child : document.createTextNode(String(child)));
  }
}

/** Replaces every child of `parent`. */
export function replaceChildren(parent: Element, ...children: Child[]): void {
  parent.replaceChildren();
  append(parent, ...children);
}

/** Sets an element's text, leaving it alone when it already reads so (keeps selection and caret). */
export function setText(node: Element, text: string): void {
  if (node.textContent !== text) node.textContent = text;
}

/** The element with this id inside root (or the document), typed; throws when it is missing. */
export function byId<T extends HTMLElement = HTMLElement>(
  id: string,
  root: ParentNode = document,
): T {
  const found = root.querySelector(`#${CSS.escape(id)}`);
  if (!found) throw new Error(`missing element #${id}`);
  return found as T;
}
