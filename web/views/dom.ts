// Element construction for the views. Text only ever goes in through text nodes, so engine output,
// user terms and synced records can never become markup.

export interface ElementProps {
  /** Space-separated class names. */
  class?: string;
  /** Attributes set verbatim (role, title, aria-*, data-*, type, placeholder…). */
  attrs?: Readonly<Record<string, string>>;
}

/** Builds an element in `doc`; string children become text nodes. */
export function el<K extends keyof HTMLElementTagNameMap>(
  doc: Document,
  tag: K,
  props: ElementProps = {},
  ...children: (Node | string)[]
): HTMLElementTagNameMap[K] {
  const node = doc.createElement(tag);
  if (props.class) node.className = props.class;
  for (const [name, value] of Object.entries(props.attrs ?? {})) node.setAttribute(name, value);
  node.append(...children);
  return node;
}

/** Sets an element's text only when it differs, so an unchanged text keeps its node (and a selection in it). */
export function setText(node: Element, text: string): void {
  if (node.textContent !== text) node.textContent = text;
}

/** Sets an attribute only when it differs. */
export function setAttr(node: Element, name: string, value: string): void {
  if (node.getAttribute(name) !== value) node.setAttribute(name, value);
}

/** The first direct child that is a `tag` element carrying `className`. */
export function childWithClass(parent: Element, tag: string, className: string): Element | null {
  for (const child of Array.from(parent.children)) {
    if (child.localName === tag && child.classList.contains(className)) return child;
  }
  return null;
}
