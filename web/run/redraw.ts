// What the renderers need to redraw in place: attributes rewritten only when they change, and
// the parts they built before found again among an element's children.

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
