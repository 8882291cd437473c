// How alike two texts are, by their character trigrams: whole, or a text's two halves.

// Casing is locale-independent here: the host locale must not change scores
// (a Turkish locale would lower-case "I" differently).
function normaliseForTrigrams(text: string): string {
  return text.toLowerCase().replace(/\s+/g, " ");
}

function trigramStrings(normalised: string): Set<string> {
  const grams = new Set<string>();
  for (let i = 0; i + 3 <= normalised.length; i++) grams.add(normalised.slice(i, i + 3));
  return grams;
}

// Scratch space of the slice counts: the two texts as code units, an open-addressing table of
// packed slices, a mark per slot saying which text has the slice, and the slots in use (cleared
// after every call).
const SLOTS = 1024;
const MAX_UNITS = SLOTS / 2;
const unitsA = new Uint16Array(MAX_UNITS);
const unitsB = new Uint16Array(MAX_UNITS);
const slotKeys = new Int32Array(SLOTS);
const slotMarks = new Uint8Array(SLOTS);
const slotsUsed = new Int32Array(SLOTS);

/**
 * Writes what `normaliseForTrigrams` makes of a text of ASCII code units alone into `out`
 * (upper-case letters lowered, every run of white space one space) and returns its length;
 * -1 for any other text or one longer than `out`.
 */
function asciiNormalisedInto(text: string, out: Uint16Array, from = 0, to = text.length): number {
  let n = 0;
  let space = false;
  for (let i = from; i < to; i++) {
    const c = text.charCodeAt(i);
    if (c >= 0x80) return -1;
    const isSpace = c === 32 || (c >= 9 && c <= 13);
    if (isSpace && space) continue;
    if (n === out.length) return -1;
    out[n++] = isSpace ? 32 : c >= 65 && c <= 90 ? c + 32 : c;
    space = isSpace;
  }
  return n;
}

/** Copies a normalised text into `out`; -1 when a code unit is U+0400 or above or it is too long. */
function smallUnitsInto(text: string, out: Uint16Array): number {
  if (text.length > out.length) return -1;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c >= 0x400) return -1;
    out[i] = c;
  }
  return text.length;
}

/**
 * [distinct slices of a, of b, shared] for the first `lengthA` and `lengthB` code units of
 * `unitsA` and `unitsB`, all below U+0400 (Latin, Greek and the like, the common case), each
 * slice of three code units packed into one integer.
 */
function smallTrigramCounts(lengthA: number, lengthB: number): [number, number, number] {
  const counts: [number, number, number] = [0, 0, 0];
  let used = 0;
  const add = (units: Uint16Array, length: number, mark: 1 | 2): void => {
    for (let i = 0; i + 3 <= length; i++) {
      const key = ((units[i]! << 20) | (units[i + 1]! << 10) | units[i + 2]!) + 1;
      let slot = Math.imul(key, 0x9e3779b1) >>> 22;
      while (slotKeys[slot] !== 0 && slotKeys[slot] !== key) slot = (slot + 1) & (SLOTS - 1);
      if (slotKeys[slot] === 0) {
        slotKeys[slot] = key;
        slotsUsed[used++] = slot;
      }
      const marks = slotMarks[slot]!;
      if ((marks & mark) !== 0) continue;
      slotMarks[slot] = marks | mark;
      counts[mark - 1]!++;
      if (mark === 2 && (marks & 1) !== 0) counts[2]++;
    }
  };
  add(unitsA, lengthA, 1);
  add(unitsB, lengthB, 2);
  for (let i = 0; i < used; i++) {
    slotKeys[slotsUsed[i]!] = 0;
    slotMarks[slotsUsed[i]!] = 0;
  }
  return counts;
}

function trigramCounts(a: string, b: string): [number, number, number] {
  // Plain ASCII texts are normalised straight into the scratch space.
  let lengthA = asciiNormalisedInto(a, unitsA);
  let lengthB = lengthA < 0 ? -1 : asciiNormalisedInto(b, unitsB);
  if (lengthA >= 0 && lengthB >= 0 && lengthA + lengthB <= MAX_UNITS) {
    return smallTrigramCounts(lengthA, lengthB);
  }
  const na = normaliseForTrigrams(a);
  const nb = normaliseForTrigrams(b);
  lengthA = smallUnitsInto(na, unitsA);
  lengthB = lengthA < 0 ? -1 : smallUnitsInto(nb, unitsB);
  if (lengthA >= 0 && lengthB >= 0 && lengthA + lengthB <= MAX_UNITS) {
    return smallTrigramCounts(lengthA, lengthB);
  }
  const ga = trigramStrings(na);
  const gb = trigramStrings(nb);
  let shared = 0;
  for (const g of ga) if (gb.has(g)) shared++;
  return [ga.size, gb.size, shared];
}

/** Shared 3-character slices over the geometric mean of the two set sizes, 0..1. */
export function trigramSimilarity(a: string, b: string): number {
  return similarityOf(trigramCounts(a, b));
}

function similarityOf([sizeA, sizeB, shared]: [number, number, number]): number {
  if (sizeA === 0 || sizeB === 0) return 0;
  return shared / Math.sqrt(sizeA * sizeB);
}

/** The similarity of a text's two halves (cut at its middle code unit). */
export function halvesSimilarity(text: string): number {
  const half = Math.floor(text.length / 2);
  // An ASCII text's halves are normalised from the text itself, without slicing it.
  const lengthA = asciiNormalisedInto(text, unitsA, 0, half);
  const lengthB = lengthA < 0 ? -1 : asciiNormalisedInto(text, unitsB, half);
  if (lengthA >= 0 && lengthB >= 0 && lengthA + lengthB <= MAX_UNITS) {
    return similarityOf(smallTrigramCounts(lengthA, lengthB));
  }
  return trigramSimilarity(text.slice(0, half), text.slice(half));
}
