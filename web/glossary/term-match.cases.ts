// Term matching cases shared by the unit tests and the run in the application's own web view,
// whose pattern engine is the one users get.
import type { TermMatchOptions } from "./term-match";

export interface TermCase {
  name: string;
  text: string;
  term: string;
  options?: TermMatchOptions;
  replacement?: string;
  count: number;
  replaced?: string;
}

export const TERM_CASES: TermCase[] = [
  {
    name: "whole words in any case, not inside a longer word",
    text: "cat catalog Cat",
    term: "cat",
    replacement: "dog",
    count: 2,
    replaced: "dog catalog dog",
  },
  {
    name: "not a part of a hyphenated word, but beside a dash between words",
    text: "mail, e-mail, mail-merge, mail - post",
    term: "mail",
    replacement: "Post",
    count: 2,
    replaced: "Post, e-mail, mail-merge, Post - post",
  },
  {
    name: "a replacement with $ patterns is taken literally",
    text: "feed the cat",
    term: "cat",
    replacement: "$& and $1 $$",
    count: 1,
    replaced: "feed the $& and $1 $$",
  },
  {
    name: "a term with pattern syntax, not followed by a digit",
    text: "C++ or C++20 or c++?",
    term: "C++",
    replacement: "C plus plus",
    count: 2,
    replaced: "C plus plus or C++20 or C plus plus?",
  },
  {
    name: "a hyphen is not escaped (an error in Unicode mode)",
    text: "a-b, a-bc and xa-b",
    term: "a-b",
    count: 1,
  },
  {
    name: "braces match themselves, not a repeat",
    text: "x{2} xx",
    term: "x{2}",
    count: 1,
  },
  {
    name: "the term is trimmed",
    text: "the cat sat",
    term: "  cat ",
    count: 1,
  },
  {
    name: "a Cyrillic whole word, case-insensitive",
    text: "Кот и котёнок. КОТ!",
    term: "кот",
    replacement: "пёс",
    count: 2,
    replaced: "пёс и котёнок. пёс!",
  },
  {
    name: "an Arabic word standing alone, not with a joined article or conjunction",
    text: "كتاب جديد، والكتاب القديم",
    term: "كتاب",
    replacement: "دفتر",
    count: 1,
    replaced: "دفتر جديد، والكتاب القديم",
  },
  {
    name: "digits count as word characters",
    text: "v2 2v v2.1",
    term: "v2",
    count: 2,
  },
  {
    name: "case-sensitive on request",
    text: "Cat cat",
    term: "cat",
    options: { caseSensitive: true },
    count: 1,
  },
  {
    name: "inside words on request",
    text: "catalog cat",
    term: "cat",
    options: { wholeWord: false },
    count: 2,
  },
  {
    name: "a blank term matches nothing",
    text: "  ",
    term: " \t",
    replacement: "x",
    count: 0,
    replaced: "  ",
  },
];
