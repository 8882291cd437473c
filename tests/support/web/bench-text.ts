// The pipeline benchmark's text: about 2,000 English sentences in paragraphs, built from a fixed
// seed so every run and the output test see the same text. The sentences are made to reach the
// pipeline's steps: numbers, links and addresses to mask, acronyms, repeated sentences, short
// sentences that merge, long ones cut at semicolons, shouting, "not ... until", idioms, and
// sentences that restate themselves.

const SUBJECTS = [
  "The team",
  "Our office in Lisbon",
  "The new dashboard",
  "Every customer",
  "The release manager",
  "The support desk",
  "The quarterly report",
  "The city council",
  "My neighbour",
  "The night train",
];
const VERBS = [
  "checks",
  "sends",
  "opens",
  "reviews",
  "updates",
  "closes",
  "prints",
  "shares",
  "moves",
  "answers",
];
const OBJECTS = [
  "the monthly invoices",
  "the shared folder",
  "all open tickets",
  "the backup of the database",
  "the list of new members",
  "the draft of the contract",
  "the weekly newsletter",
  "the test results",
  "the travel plans",
  "the garden tools",
];
const TAILS = [
  "before noon",
  "every Monday",
  "after the meeting",
  "within two days",
  "at 9:30 sharp",
  "for the whole team",
  "without any delay",
  "on the first of May",
  "when the power returns",
  "by the end of the week",
];

// Small deterministic generator (a linear congruential one), so the text never changes.
function random(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    return state / 0x100000000;
  };
}

type Sentence = (pick: <T>(list: readonly T[]) => T, n: () => number) => string;

const SHAPES: readonly Sentence[] = [
  (p) => `${p(SUBJECTS)} ${p(VERBS)} ${p(OBJECTS)} ${p(TAILS)}.`,
  (p, n) => `${p(SUBJECTS)} ${p(VERBS)} ${n()} of ${p(OBJECTS)} and ${n() * 10} more ${p(TAILS)}.`,
  (p, n) =>
    `Write to help@example.com about ticket ${n()} or visit https://example.com/help ${p(TAILS)}.`,
  (p) => `The API of CloudBase ${p(VERBS)} ${p(OBJECTS)} through the VPN ${p(TAILS)}.`,
  (p) =>
    `${p(SUBJECTS)} will not be ready until ${p(["Monday", "Friday", "noon", "June"])} ${p(TAILS)}.`,
  (p, n) =>
    `It is ${p(["done", "late", "fine", "broken", "ready", "closed"])} ${p(TAILS)}, ${n()} times.`,
  (p) => `But ${p(SUBJECTS).toLowerCase()} ${p(VERBS)} it too.`,
  (p) => `Call me if ${p(SUBJECTS).toLowerCase()} ${p(VERBS)} ${p(OBJECTS)}.`,
  (p) => `${p(SUBJECTS)} must ${p(["check", "send", "review"])} only ${p(OBJECTS)} ${p(TAILS)}.`,
  (p) =>
    `${p(SUBJECTS)} ${p(VERBS)} ${p(OBJECTS)} ${p(TAILS)}; ${p(SUBJECTS).toLowerCase()} ` +
    `${p(VERBS)} ${p(OBJECTS)} and then ${p(VERBS)} ${p(OBJECTS)} ${p(TAILS)} as planned, ` +
    `which everybody agreed on at the start.`,
  (p) => `PLEASE ${p(["SAVE", "CHECK", "SEND", "PRINT"])} ${p(OBJECTS).toUpperCase()} NOW.`,
  (p) => `Let us not beat around the bush: ${p(SUBJECTS).toLowerCase()} ${p(VERBS)} ${p(OBJECTS)}.`,
  (p) => {
    const object = p(OBJECTS);
    const verb = p(["Save", "Print", "Check"]);
    return `${verb} ${object} before closing the window, ${verb.toLowerCase()} ${object} before the window closes.`;
  },
  (p) => {
    const subject = p(SUBJECTS);
    return `${subject} ${p(VERBS)} ${p(OBJECTS)} every day, ${subject.toLowerCase()} checks them every single day again.`;
  },
  (p) => (p([0, 1, 2, 3]) === 0 ? `The door is open.` : `${p(SUBJECTS)} ${p(VERBS)} it.`),
];

/** The benchmark text and its sentence count (as written, before the pipeline merges any). */
export function benchmarkText(sentences = 2000): { text: string; sentences: number } {
  const next = random(20260101);
  const pick = <T>(list: readonly T[]): T => list[Math.floor(next() * list.length)]!;
  const number = () => 1 + Math.floor(next() * 400);
  const paragraphs: string[] = [];
  let current: string[] = [];
  for (let i = 0; i < sentences; i++) {
    current.push(pick(SHAPES)(pick, number));
    if (current.length >= 4 + Math.floor(next() * 6)) {
      paragraphs.push(current.join(" "));
      current = [];
    }
  }
  if (current.length > 0) paragraphs.push(current.join(" "));
  return { text: paragraphs.join("\n\n"), sentences };
}
