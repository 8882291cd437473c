// Content controls bound to data: a cover page's title, subtitle, author or company stands in the
// body and, bound to it, in a document property or a custom XML part. Office suites show a bound
// control's value from its data, so when the body's control is translated its value is written
// there too. A binding names the part by its data store's item id and the value by an XPath;
// only the paths real files use are followed (absolute, element steps, each with an optional
// position), and a binding that cannot be followed leaves its part as it is.

import { entryText, setEntryText, type ContainerEntry } from "./container";
import {
  childElements,
  decodeXmlEntities,
  escapeXmlText,
  findNested,
  nextTag,
  spliceRanges,
  elementNameAt,
  TagEnds,
  type Splice,
  type Tag,
  type Vocabulary,
  type XmlElement,
} from "./xml";

/** Where a control's value is kept: the data store item, the path in it, its prefixes. */
interface Binding {
  store: string;
  xpath: string;
  prefixMappings: string;
}

/** A content control as a part holds it, in document order. */
export interface Control {
  /** Its binding, when its value may be written there: a plain text control with its text. */
  binding: Binding | null;
  /** Its content's text: text elements, line breaks and paragraph ends as line feeds. */
  text: string;
}

// The data stores of the package's own property parts, by the item ids office suites give them.
const STORE_PARTS: Readonly<Record<string, string>> = {
  "{6C3C8BC8-F283-45AE-878A-BAB7291924A1}": "docProps/core.xml",
  "{6668398D-A668-4E3E-A5EB-62B293D839F1}": "docProps/app.xml",
};

/** True for a part a binding may name: the property parts and the custom XML parts. */
export const isBindingPart = (name: string): boolean =>
  name === "docProps/core.xml" || name === "docProps/app.xml" || name.startsWith("customXml/");

/** The value of an attribute of any prefix ("w:xpath" or "xpath"), decoded; null when absent. */
function attribute(attrs: string, local: string): string | null {
  const m = new RegExp(
    `(?:^|\\s)(?:[A-Za-z_][\\w.-]*:)?${local}\\s*=\\s*(?:"([^"]*)"|'([^']*)')`,
  ).exec(attrs);
  return m ? decodeXmlEntities(m[1] ?? m[2] ?? "") : null;
}

/** The content of [from, to) as plain text: what its text elements say, lines as line feeds. */
function contentText(xml: string, from: number, to: number, names: Vocabulary): string {
  const tags = ["t", "br", "cr", "p"].flatMap((local) => names.name(local));
  const ends = new TagEnds(xml, to);
  let out = "";
  let textFrom = -1;
  for (
    let tag = nextTag(xml, tags, from, to, ends);
    tag;
    tag = nextTag(xml, tags, tag.end, to, ends)
  ) {
    const local = names.local(elementNameAt(xml, tag.start));
    if (local === "t") {
      if (!tag.closing && !tag.selfClosing) textFrom = tag.end;
      else if (tag.closing && textFrom >= 0) {
        out += decodeXmlEntities(xml.slice(textFrom, tag.start));
        textFrom = -1;
      }
    } else if (local === "p") {
      if (tag.closing) out += "\n";
    } else if (!tag.closing) out += "\n";
  }
  return out.replace(/\n+$/, "");
}

/** Every content control of a part, in the order of its opening tags. */
export function partControls(xml: string, names: Vocabulary): Control[] {
  const sdt = names.name("sdt");
  const to = xml.length;
  const ends = new TagEnds(xml, to);
  const found: XmlElement[] = [];
  const open: Tag[] = [];
  for (let tag = nextTag(xml, sdt, 0, to, ends); tag; tag = nextTag(xml, sdt, tag.end, to, ends)) {
    if (tag.selfClosing) continue;
    if (!tag.closing) {
      open.push(tag);
      continue;
    }
    const opening = open.pop();
    if (!opening) continue;
    found.push({
      start: opening.start,
      openEnd: opening.end,
      closeStart: tag.start,
      end: tag.end,
      attrs: opening.attrs,
      selfClosing: false,
    });
  }
  found.sort((a, b) => a.start - b.start);
  return found.map((element) => readControl(xml, element, names));
}

function readControl(xml: string, sdt: XmlElement, names: Vocabulary): Control {
  const children = childElements(xml, sdt.openEnd, sdt.closeStart);
  const child = (local: string) => {
    const c = children.find((e) => names.local(e.name) === local);
    return c ? findNested(xml, c.name, c.start, sdt.closeStart) : null;
  };
  const properties = child("sdtPr");
  const content = child("sdtContent");
  const text = content ? contentText(xml, content.openEnd, content.closeStart, names) : "";
  if (!properties || properties.selfClosing) return { binding: null, text };
  const settings = childElements(xml, properties.openEnd, properties.closeStart);
  const setting = (local: string) => settings.find((e) => names.local(e.name) === local);
  const bound = setting("dataBinding");
  // Only a plain text control's data is its text: a date's is the date, a list's the chosen
  // value, and a control showing its placeholder holds no value at all.
  if (!bound || !setting("text") || setting("showingPlcHdr")) return { binding: null, text };
  const tag = findNested(xml, bound.name, bound.start, properties.closeStart);
  const attrs = tag?.attrs ?? "";
  const store = attribute(attrs, "storeItemID");
  const xpath = attribute(attrs, "xpath");
  if (!store || !xpath) return { binding: null, text };
  return {
    binding: { store, xpath, prefixMappings: attribute(attrs, "prefixMappings") ?? "" },
    text,
  };
}

/** The part a data store item id names: a property part, or the custom XML part so identified. */
function storePart(entries: readonly ContainerEntry[], store: string): ContainerEntry | null {
  const id = store.toUpperCase();
  const named = STORE_PARTS[id];
  if (named) return entries.find((e) => e.name === named && e.data) ?? null;
  for (const props of entries) {
    const m = /^customXml\/([^/]+\.xml)$/.exec(props.name);
    if (!m || !props.data) continue;
    const item = findNested(entryText(props), ["ds:datastoreItem", "datastoreItem"]);
    if (attribute(item?.attrs ?? "", "itemID")?.toUpperCase() !== id) continue;
    // The custom XML part whose relationships point at these item properties.
    for (const rels of entries) {
      const r = /^customXml\/_rels\/([^/]+\.xml)\.rels$/.exec(rels.name);
      if (!r || !rels.data) continue;
      const targets = [...entryText(rels).matchAll(/\sTarget\s*=\s*(?:"([^"]*)"|'([^']*)')/g)];
      if (targets.some((t) => (t[1] ?? t[2] ?? "").replace(/^.*\//, "") === m[1])) {
        return entries.find((e) => e.name === `customXml/${r[1]}` && e.data) ?? null;
      }
    }
  }
  return null;
}

/** The namespaces an element's attributes declare, by prefix ("" for the default one). */
function declarations(attrs: string, into: Map<string, string>): Map<string, string> {
  const scope = new Map(into);
  for (const m of attrs.matchAll(
    /(?:^|\s)xmlns(?::([A-Za-z_][\w.-]*))?\s*=\s*(?:"([^"]*)"|'([^']*)')/g,
  )) {
    scope.set(m[1] ?? "", decodeXmlEntities(m[2] ?? m[3] ?? ""));
  }
  return scope;
}

const STEP = /^(?:([A-Za-z_][\w.-]*):)?([A-Za-z_][\w.-]*)(?:\[([1-9]\d*)\])?$/;

/**
 * The element a binding's path names in a part's markup, or null: each step an element of a
 * namespace (its prefix mapped by the binding) and a local name, with an optional position.
 */
function resolvePath(xml: string, binding: Binding): XmlElement | null {
  if (!binding.xpath.startsWith("/")) return null;
  const prefixes = new Map<string, string>();
  for (const m of binding.prefixMappings.matchAll(
    /xmlns:([A-Za-z_][\w.-]*)\s*=\s*(?:'([^']*)'|"([^"]*)")/g,
  )) {
    prefixes.set(m[1]!, m[2] ?? m[3] ?? "");
  }
  const steps = binding.xpath
    .slice(1)
    .split("/")
    .map((step) => STEP.exec(step.trim()));
  if (steps.length === 0 || steps.some((s) => s === null)) return null;
  let scope = new Map<string, string>();
  let from = 0;
  let to = xml.length;
  let found: XmlElement | null = null;
  for (const step of steps as RegExpExecArray[]) {
    const uri = step[1] === undefined ? "" : prefixes.get(step[1]);
    if (uri === undefined) return null;
    let position = Number(step[3] ?? 1);
    found = null;
    for (const child of childElements(xml, from, to)) {
      const element = findNested(xml, child.name, child.start, to);
      if (!element) return null;
      const colon = child.name.indexOf(":");
      const childScope = declarations(element.attrs, scope);
      const childUri = childScope.get(colon < 0 ? "" : child.name.slice(0, colon)) ?? "";
      if (child.name.slice(colon + 1) !== step[2] || childUri !== uri || --position > 0) continue;
      found = element;
      scope = childScope;
      break;
    }
    if (!found) return null;
    from = found.openEnd;
    to = found.closeStart;
  }
  return found;
}

/**
 * Writes the new text of each control whose text the translation changed into the data its
 * binding names, when the binding can be followed to an element that holds text only. Controls
 * are matched by their order in the part, which translation does not change. Where several
 * controls are bound to one value, the first one's text is written.
 */
export function writeBoundValues(
  entries: readonly ContainerEntry[],
  controls: readonly { before: Control; after: Control }[],
): void {
  const edits = new Map<ContainerEntry, { text: string; splices: Splice[]; done: Set<number> }>();
  for (const { before, after } of controls) {
    const binding = before.binding;
    if (!binding || after.text === before.text) continue;
    const part = storePart(entries, binding.store);
    if (!part) continue;
    const edit = edits.get(part) ?? { text: entryText(part), splices: [], done: new Set() };
    const element = resolvePath(edit.text, binding);
    if (!element || edit.done.has(element.start)) continue;
    const value = escapeXmlText(after.text);
    if (element.selfClosing) {
      const name = elementNameAt(edit.text, element.start);
      edit.splices.push({
        start: element.start,
        end: element.end,
        text: `<${name}${element.attrs}>${value}</${name}>`,
      });
    } else if (childElements(edit.text, element.openEnd, element.closeStart).length === 0) {
      edit.splices.push({ start: element.openEnd, end: element.closeStart, text: value });
    } else continue;
    edit.done.add(element.start);
    edits.set(part, edit);
  }
  for (const [part, { text, splices }] of edits)
    setEntryText(part, text, spliceRanges(text, splices));
}
