// Rebuilds the paragraphs of a PDF page from the text runs of its text layer: runs become lines,
// lines become blocks. Pages set in columns are read column by column: a row of runs is cut where
// a gutter runs down the page, and each column is read top to bottom before the next one. A
// table among columns (short cells whose columns line up) is read row by row instead, a list's
// bullet stays with its item, and a raised footnote mark stands apart from the word it follows.

/** One text run of a page, in page units at scale 1, y counted downwards from the top. */
export interface PdfTextItem {
  str: string;
  x: number;
  /** The top of the run. */
  y: number;
  w: number;
  h: number;
}

/** A line of runs. Lines of one `stream` (a column, or the page outside columns) form blocks. */
export interface PdfLine {
  items: PdfTextItem[];
  /** The smallest item y. */
  y: number;
  /** The tallest item height. */
  h: number;
  rtl: boolean;
  stream: number;
}

/** A page whose blocks hold fewer characters than this is a scan without a text layer. */
export const PDF_SCAN_CHARS = 8;

/**
 * The text items of a page from pdf.js text content items. Items whose `str` is not a string,
 * whose `transform` is not an array, or whose `str` is blank are dropped.
 */
export function pdfTextItems(raw: readonly unknown[], viewportHeight: number): PdfTextItem[] {
  const items: PdfTextItem[] = [];
  for (const r of raw) {
    if (typeof r !== "object" || r === null) continue;
    const { str, transform, width, height } = r as Record<string, unknown>;
    if (typeof str !== "string" || !Array.isArray(transform) || str.trim() === "") continue;
    const w = typeof width === "number" && Number.isFinite(width) ? width : 0;
    const h = typeof height === "number" && Number.isFinite(height) ? height : 0;
    const x = Number(transform[4]);
    const ty = Number(transform[5]);
    items.push({ str, x, y: viewportHeight - ty - h, w, h });
  }
  return items;
}

const RTL_CHARS = /[\u0590-\u07BF\u0860-\u08FF\uFB1D-\uFDFF\uFE70-\uFEFF]/gu;
const NOT_COUNTED = /[\s\p{Nd}\p{P}]/gu;

/**
 * True when the items' texts, joined by spaces, hold at least one Hebrew, Arabic, Syriac or
 * Thaana character and those make up at least half of the characters that are not white space,
 * digits or punctuation.
 */
export function isRtlLine(items: readonly Pick<PdfTextItem, "str">[]): boolean {
  const text = items.map((i) => i.str).join(" ");
  const rtl = text.match(RTL_CHARS)?.length ?? 0;
  if (rtl === 0) return false;
  const counted = [...text].length - (text.match(NOT_COUNTED)?.length ?? 0);
  return 2 * rtl >= counted;
}

// ---- labels and marks: a list's bullet or number, a raised footnote mark ------------------

/**
 * What a list puts before its item: a bullet (also one of a symbol font, which reaches the text
 * layer as a private-use character), a dash, or a number or letter with "." or ")".
 */
const LABEL = /^(?:[•◦▪▫●○■□►▸‣⁃∙·–*\uF000-\uF0FF-]|\(?\d{1,3}[.)]|\(?[a-z][.)])$/iu;
/** A bullet of a symbol font: the text layer has no character for it. */
const SYMBOL_BULLET = /^[\uF000-\uF0FF]$/u;
/** How far from its label (in heights) the item's text may start. */
const LABEL_GAP = 2.5;

/** True when `label` is a list's label whose item's text starts at `next`, close after it. */
function labels(
  label: PdfTextItem,
  next: PdfTextItem | undefined,
  h: number,
  rtl = false,
): boolean {
  if (!next || !LABEL.test(label.str.trim())) return false;
  const gap = rtl ? label.x - (next.x + next.w) : next.x - (label.x + label.w);
  return gap >= 0 && gap <= LABEL_GAP * h;
}

/** What a footnote mark reads as: a number of up to three digits, or the usual symbols. */
const MARK = /^(?:\d{1,3}|[*†‡§¶]+)$/u;

/** True when an item is a footnote mark set small and raised above the line's baseline. */
function isRaisedMark(item: PdfTextItem, h: number, baseline: number): boolean {
  return MARK.test(item.str.trim()) && item.h <= 0.8 * h && item.y + item.h <= baseline - 0.2 * h;
}

/** The items in reading order: by x, or for a right-to-left line by right edge, descending. */
function ordered(items: readonly PdfTextItem[], rtl: boolean): PdfTextItem[] {
  return rtl
    ? [...items].sort((a, b) => b.x + b.w - (a.x + a.w))
    : [...items].sort((a, b) => a.x - b.x);
}

/**
 * The text of a line: its items in order, with a space where two items stand apart by more than
 * a fifth of the line height and neither side already has white space there. A raised footnote
 * mark gets a space on either side, so that it is not read as part of the word before it.
 */
export function pdfLineText(line: Pick<PdfLine, "items" | "h" | "rtl">): string {
  const baseline = most(line.items, (i) => i.y + i.h);
  const label = leadingLabel(line);
  let text = "";
  let prev: PdfTextItem | undefined;
  let prevMark = false;
  for (const item of ordered(line.items, line.rtl)) {
    const mark = isRaisedMark(item, line.h, baseline);
    if (prev) {
      const gap = line.rtl ? prev.x - (item.x + item.w) : item.x - (prev.x + prev.w);
      const apart = gap > 0.2 * line.h || mark || prevMark;
      if (apart && !/\s$/u.test(text) && !/^\s/u.test(item.str)) text += " ";
    }
    text += item === label && SYMBOL_BULLET.test(item.str.trim()) ? "•" : item.str;
    prev = item;
    prevMark = mark;
  }
  return text.replace(/\s+/gu, " ").trim();
}

// ---- rows: runs at one height -------------------------------------------------------------

// Smallest and largest of a value over items, without spreading them into arguments (a page can
// hold more runs than a call takes).
function least(items: readonly PdfTextItem[], value: (i: PdfTextItem) => number): number {
  let out = Infinity;
  for (const i of items) out = Math.min(out, value(i));
  return out;
}

function most(items: readonly PdfTextItem[], value: (i: PdfTextItem) => number): number {
  let out = -Infinity;
  for (const i of items) out = Math.max(out, value(i));
  return out;
}

interface Row {
  items: PdfTextItem[];
  centre: number;
  h: number;
}

/** Items grouped by vertical centre, top to bottom; an item joins a row whose centre is near. */
function groupRows(items: readonly PdfTextItem[]): Row[] {
  const kept = items
    .filter((i) => i.str.trim() !== "" && i.h > 0)
    .sort((a, b) => a.y + a.h / 2 - (b.y + b.h / 2));
  const rows: Row[] = [];
  for (const item of kept) {
    const centre = item.y + item.h / 2;
    const last = rows.at(-1);
    if (last && Math.abs(centre - last.centre) <= 0.5 * Math.max(item.h, last.h)) {
      last.items.push(item);
      if (item.h > last.h) {
        last.h = item.h;
        last.centre = centre;
      }
    } else {
      rows.push({ items: [item], centre, h: item.h });
    }
  }
  for (const row of rows) row.items.sort((a, b) => a.x - b.x);
  return rows;
}

/** The items of the rows that are a list's labels, standing just before their item's text. */
function listLabels(rows: readonly Row[]): Set<PdfTextItem> {
  const out = new Set<PdfTextItem>();
  for (const row of rows) {
    row.items.forEach((item, i) => {
      if (labels(item, row.items[i + 1], row.h)) out.add(item);
    });
  }
  return out;
}

// ---- columns: gutters that run down several rows ------------------------------------------

interface Gap {
  from: number;
  to: number;
}

/** A space between two runs at least this many row heights wide may be a gutter. */
const GUTTER_MIN = 0.8;
/** A space this many row heights wide separates columns even in a row of its own. */
const GUTTER_ALONE = 3;
/** Rows looked at above and below a row for a gutter at the same place. */
const GUTTER_NEIGHBOURS = 4;
/** Rows among those that must show the same gutter. */
const GUTTER_SUPPORT = 2;
/** How much of the gap (in row heights) two rows must share to show the same gutter. */
const GUTTER_SHARED = 0.5;

const top = (row: Row) => least(row.items, (i) => i.y);
const bottom = (row: Row) => most(row.items, (i) => i.y + i.h);

/**
 * Spaces wide enough to be gutters between the runs of a row and of the rows beside it: rows at
 * overlapping heights, as the lines of two columns are whose baselines do not line up.
 */
function candidateGaps(
  rows: readonly Row[],
  r: number,
  labelItems: ReadonlySet<PdfTextItem>,
): Gap[] {
  const row = rows[r]!;
  const [rowTop, rowBottom] = [top(row), bottom(row)];
  const beside = (o: Row) => Math.min(rowBottom, bottom(o)) - Math.max(rowTop, top(o)) > 0;
  const items = [...row.items];
  for (let o = r - 1; o >= 0 && beside(rows[o]!); o--) items.push(...rows[o]!.items);
  for (let o = r + 1; o < rows.length && beside(rows[o]!); o++) items.push(...rows[o]!.items);
  items.sort((a, b) => a.x - b.x);
  const gaps: Gap[] = [];
  let right = -Infinity;
  // The item that reaches furthest right so far: the space after a list's label is no gutter.
  let reaching: PdfTextItem | undefined;
  for (const [i, item] of items.entries()) {
    const afterLabel = reaching !== undefined && labelItems.has(reaching);
    if (i > 0 && !afterLabel && item.x - right >= GUTTER_MIN * row.h) {
      gaps.push({ from: right, to: item.x });
    }
    if (item.x + item.w > right) {
      right = item.x + item.w;
      reaching = item;
    }
  }
  return gaps;
}

const shared = (a: Gap, b: Gap) => Math.min(a.to, b.to) - Math.max(a.from, b.from);

/**
 * The gutters of each row: a candidate gap that is very wide, or that nearby rows share (word
 * spaces of justified text are wide now and then, but seldom at the same place row after row).
 */
function confirmedGutters(rows: readonly Row[]): Gap[][] {
  const labelItems = listLabels(rows);
  const candidates = rows.map((_, r) => candidateGaps(rows, r, labelItems));
  return rows.map((row, r) =>
    candidates[r]!.filter((gap) => {
      if (gap.to - gap.from >= GUTTER_ALONE * row.h) return true;
      let support = 0;
      const lo = Math.max(0, r - GUTTER_NEIGHBOURS);
      const hi = Math.min(rows.length - 1, r + GUTTER_NEIGHBOURS);
      for (let o = lo; o <= hi; o++) {
        if (o === r) continue;
        if (candidates[o]!.some((g) => shared(g, gap) >= GUTTER_SHARED * row.h)) support++;
      }
      return support >= GUTTER_SUPPORT;
    }),
  );
}

/** The row's items cut at its gutters, left to right. */
function splitAt(row: Row, gutters: readonly Gap[]): PdfTextItem[][] {
  const parts: PdfTextItem[][] = [[]];
  let g = 0;
  for (const item of row.items) {
    while (g < gutters.length && item.x >= gutters[g]!.to) {
      g++;
      parts.push([]);
    }
    parts.at(-1)!.push(item);
  }
  return parts.filter((p) => p.length > 0);
}

const leftOf = (items: readonly PdfTextItem[]) => least(items, (i) => i.x);
const rightOf = (items: readonly PdfTextItem[]) => most(items, (i) => i.x + i.w);

/**
 * Which column a run of items stands in: how many gutters lie to its left. Null when it runs
 * across a gutter (starts before it and ends after it).
 */
function columnOf(items: readonly PdfTextItem[], gutters: readonly Gap[]): number | null {
  const left = leftOf(items);
  const right = rightOf(items);
  let column = 0;
  for (const gutter of gutters) {
    if (left >= gutter.from) column++;
    else if (right <= gutter.to) break;
    else return null;
  }
  return column;
}

/** The columns of a row's parts, one part per column, or null when the row does not fit them. */
function fitColumns(parts: readonly PdfTextItem[][], gutters: readonly Gap[]): number[] | null {
  const columns: number[] = [];
  for (const part of parts) {
    const column = columnOf(part, gutters);
    if (column === null || columns.includes(column)) return null;
    columns.push(column);
  }
  return columns;
}

interface Region {
  /** The space between columns, narrowed by every row that joins. */
  gutters: Gap[];
  /** Row parts by column, top to bottom within each column. */
  columns: PdfTextItem[][][];
  /** The centre of its lowest row. */
  lowest: number;
  /** The height of its lowest row. */
  lowestH: number;
}

/** Puts a part in a column of the region, narrowing the gutters on either side of it. */
function place(region: Region, c: number, part: PdfTextItem[], atTop: boolean): void {
  if (atTop) region.columns[c]!.unshift(part);
  else region.columns[c]!.push(part);
  const before = region.gutters[c - 1];
  const after = region.gutters[c];
  if (before) before.to = Math.min(before.to, leftOf(part));
  if (after) after.from = Math.max(after.from, rightOf(part));
}

/**
 * Adds a row's parts to a region when they fit its columns (at the top of each column when
 * `atTop`), and narrows the gutters to the space that stays free; false when they do not fit.
 */
function joinRegion(region: Region, row: Row, own: readonly Gap[], atTop = false): boolean {
  // A row with gutters of its own must have them where the region's are.
  if (!own.every((g) => region.gutters.some((c) => shared(c, g) > 0))) return false;
  const parts = splitAt(row, region.gutters);
  const columns = fitColumns(parts, region.gutters);
  if (!columns) return false;
  columns.forEach((c, i) => place(region, c, parts[i]!, atTop));
  if (!atTop) {
    region.lowest = row.centre;
    region.lowestH = row.h;
  }
  return true;
}

/**
 * A set of columns that opens right below another and carries on some of its columns: a text
 * box beside a heading and then beside a table whose cells bring gutters of their own. The
 * columns of `above` whose every part fits one column of `below` move to the top of that column;
 * the others stay where they are, read before. False when none moves.
 */
function carryOn(above: Region, below: Region, first: Row): boolean {
  if (first.centre - above.lowest >= 1.6 * Math.max(first.h, above.lowestH)) return false;
  const targets = above.columns.map((parts): number | null => {
    const cs = new Set(parts.map((p) => columnOf(p, below.gutters)));
    const [c] = [...cs];
    return parts.length > 0 && cs.size === 1 && c !== undefined ? c : null;
  });
  const moving = targets.filter((t): t is number => t !== null);
  if (moving.length === 0 || new Set(moving).size !== moving.length) return false;
  targets.forEach((t, k) => {
    if (t === null) return;
    const parts = above.columns[k]!;
    for (let i = parts.length - 1; i >= 0; i--) place(below, t, parts[i]!, true);
    above.columns[k] = [];
  });
  return true;
}

function makeLine(items: PdfTextItem[], stream: number): PdfLine {
  return {
    items,
    y: least(items, (i) => i.y),
    h: most(items, (i) => i.h),
    rtl: isRtlLine(items),
    stream,
  };
}

type Section = { row: Row } | { region: Region };

/**
 * Lines of a page in reading order. Items are grouped into rows by vertical centre: an item
 * joins the row above when its centre is within half the larger height of the row's centre (a
 * taller item moves the row's centre to its own). Rows that share gutters form a set of columns;
 * in there each column is a stream of its own, read whole before the next (from the right when
 * most of its lines read right to left). Elsewhere a row is one line.
 */
export function groupPdfLines(items: readonly PdfTextItem[]): PdfLine[] {
  const rows = groupRows(items);
  const gutters = confirmedGutters(rows);
  const sections: Section[] = [];
  let region: Region | null = null;

  rows.forEach((row, r) => {
    const own = gutters[r]!;
    if (region && joinRegion(region, row, own)) return;
    region = null;
    if (own.length === 0) {
      sections.push({ row });
      return;
    }
    const opened: Region = {
      gutters: own.map((g) => ({ ...g })),
      columns: own.map((): PdfTextItem[][] => []).concat([[]]),
      lowest: row.centre,
      lowestH: row.h,
    };
    joinRegion(opened, row, own);
    const before = sections.at(-1);
    if (before && "region" in before) carryOn(before.region, opened, row);
    // Lines just above that fit the columns and sit close to the first row belong to them: a
    // column whose first line stands a little higher than its neighbour's.
    let below = row;
    for (let prev = sections.at(-1); prev && "row" in prev; prev = sections.at(-1)) {
      const above = prev.row;
      if (below.centre - above.centre >= 1.6 * above.h) break;
      if (!joinRegion(opened, above, [], true)) break;
      sections.pop();
      below = above;
    }
    region = opened;
    sections.push({ region });
  });

  const lines: PdfLine[] = [];
  let stream = 0;
  const emit = (unit: readonly PdfLine[]) => {
    stream++;
    for (const line of unit) lines.push({ ...line, stream });
  };
  // Rows after a set of columns already read with one of its columns.
  const taken = new Set<number>();
  // The paragraph of a column that runs on below the set of columns, wider than the column (the
  // text around a box goes back to the full width below it), is read with that column: the
  // rows that carry on its last line, from the first row after the set on.
  const carriedOn = (next: number, last: PdfLine): void => {
    let prev = { ...last, stream };
    for (let k = next; k < sections.length; k++) {
      const section = sections[k]!;
      if (!("row" in section)) return;
      const line = makeLine(section.row.items, stream);
      if (!continuesBlock(prev, line)) return;
      if (k === next && rightOf(line.items) <= rightOf(last.items)) return;
      lines.push(line);
      taken.add(k);
      prev = line;
    }
  };
  for (const [index, section] of sections.entries()) {
    if ("row" in section) {
      if (!taken.has(index)) lines.push(makeLine(section.row.items, stream));
      continue;
    }
    const columns = section.region.columns
      .filter((parts) => parts.length > 0)
      .map((parts) => parts.map((p) => makeLine(p, 0)));
    const all = columns.flat();
    if (all.filter((l) => l.rtl).length * 2 > all.length) columns.reverse();
    const blocks = columns.map((lines, c) =>
      isShortLineColumn(columns, c) ? cellBlocks(columns, c) : columnBlocks(lines),
    );
    // Cells below a table's last row (a heading that fits its first column) follow the columns.
    const after: PdfLine[][] = [];
    for (let c = 0; c < columns.length;) {
      let end = c;
      while (end < columns.length && isCellColumn(blocks[end]!)) end++;
      if (end - c >= 2) {
        const { rows: tableRows, below } = tableRowsOf(blocks.slice(c, end));
        for (const cell of tableRows.flat()) emit(cell);
        after.push(...below.flat());
        c = end;
      } else {
        emit(columns[c]!);
        if (c < columns.length - 1) carriedOn(index + 1, lines.at(-1)!);
        c++;
      }
    }
    for (const cell of after) emit(cell);
    stream++;
  }
  return lines;
}

// ---- tables: columns of short cells, read row by row ---------------------------------------

/** The paragraphs of one column's lines, top to bottom. */
function columnBlocks(lines: readonly PdfLine[]): PdfLine[][] {
  const blocks: PdfLine[][] = [];
  for (const line of lines) {
    const last = blocks.at(-1)?.at(-1);
    if (last && continuesBlock(last, line)) blocks.at(-1)!.push(line);
    else blocks.push([line]);
  }
  return blocks;
}

/** A column's lines all this much narrower than the step to the next column are cells. */
const CELL_WIDTH = 0.6;

/**
 * True when column `c` holds single-line cells set close together, which read as one block by
 * their spacing: at least two lines, and three in four of them (a heading below the table may
 * fit the column too), narrower than `CELL_WIDTH` of the step from this column's left edge to
 * the next one's (to the one before for the last column). The lines of a column of text fill
 * its width.
 */
function isShortLineColumn(columns: readonly (readonly PdfLine[])[], c: number): boolean {
  const lines = columns[c]!;
  if (columns.length < 2 || lines.length < 2) return false;
  const left = (k: number) =>
    least(
      columns[k]!.flatMap((l) => l.items),
      (i) => i.x,
    );
  const step = Math.abs(c + 1 < columns.length ? left(c + 1) - left(c) : left(c) - left(c - 1));
  const short = lines.filter((l) => rightOf(l.items) - leftOf(l.items) < CELL_WIDTH * step);
  return short.length >= 2 && short.length >= 0.75 * lines.length;
}

/**
 * The cells of a column of short lines: a line level with a line of another column starts a
 * cell; one that no other column has a line beside carries on the cell above, as a paragraph
 * line does (a cell of two lines).
 */
function cellBlocks(columns: readonly (readonly PdfLine[])[], c: number): PdfLine[][] {
  const others = columns.filter((_, k) => k !== c).flat();
  const blocks: PdfLine[][] = [];
  for (const line of columns[c]!) {
    const last = blocks.at(-1)?.at(-1);
    const level = others.some((o) => Math.abs(o.y - line.y) <= 0.5 * line.h);
    if (last && !level && continuesBlock(last, line)) blocks.at(-1)!.push(line);
    else blocks.push([line]);
  }
  return blocks;
}

/**
 * A column of a table: at least two cells, most of one line (a column of paragraphs of two
 * lines or more is text).
 */
function isCellColumn(blocks: readonly PdfLine[][]): boolean {
  const lines = blocks.reduce((n, b) => n + b.length, 0);
  return blocks.length >= 2 && lines <= 1.5 * blocks.length;
}

/**
 * The cells of neighbouring columns by row: cells whose tops stand within half a line of each
 * other form a row, left to right. The rows with cells in one column only that come after the
 * last row of several cells are not the table's (`below`).
 */
function tableRowsOf(columns: readonly PdfLine[][][]): {
  rows: PdfLine[][][];
  below: PdfLine[][][];
} {
  const cells = columns
    .flatMap((blocks, c) => blocks.map((lines) => ({ lines, c, top: lines[0]!.y })))
    .sort((a, b) => a.top - b.top || a.c - b.c);
  const rows: { top: number; h: number; cells: typeof cells }[] = [];
  for (const cell of cells) {
    const row = rows.at(-1);
    if (row && cell.top - row.top <= 0.5 * row.h) row.cells.push(cell);
    else rows.push({ top: cell.top, h: cell.lines[0]!.h, cells: [cell] });
  }
  for (const row of rows) row.cells.sort((a, b) => a.c - b.c);
  let last = rows.length - 1;
  while (last > 0 && new Set(rows[last]!.cells.map((cell) => cell.c)).size < 2) last--;
  const lines = (r: (typeof rows)[number]) => r.cells.map((cell) => cell.lines);
  return { rows: rows.slice(0, last + 1).map(lines), below: rows.slice(last + 1).map(lines) };
}

// ---- blocks: lines of one paragraph --------------------------------------------------------

/**
 * A bullet or a number that starts a run's own text, before the item's words in the same run
 * ("• Replace the filter", as word processors write list items into a PDF).
 */
const LABEL_IN_RUN = /^\s*(?:[•◦▪▫●○■□►▸‣⁃∙\uF000-\uF0FF]|\(?\d{1,3}[.)])\s+\S/u;

/** True when the line starts a list item: with a label of its own, or one in its first run. */
function startsItem(line: Pick<PdfLine, "items" | "h" | "rtl">): boolean {
  if (leadingLabel(line)) return true;
  const first = ordered(line.items, line.rtl)[0];
  return first !== undefined && LABEL_IN_RUN.test(first.str);
}

/** The line's first item when it is a list's label before the item's text, else undefined. */
function leadingLabel(line: Pick<PdfLine, "items" | "h" | "rtl">): PdfTextItem | undefined {
  const [first, second] = ordered(line.items, line.rtl);
  return first && labels(first, second, line.h, line.rtl) ? first : undefined;
}

/** Where a line's text starts: after its list label, if it has one. */
function edge(line: PdfLine): number {
  const label = leadingLabel(line);
  const text = label ? line.items.filter((i) => i !== label) : line.items;
  return line.rtl ? rightOf(text) : leftOf(text);
}

/**
 * True when `line` carries on the paragraph whose last line is `last`: in the same stream, below
 * it by less than 1.6 of its height, in the same direction, of a height between 0.8 and 1.25 of
 * its height, and with left edges (right edges for right-to-left lines) at most 1.5 of the larger
 * height apart, measured where the text starts. A line that starts with a list's label (one of
 * its own, or a bullet or number at the start of its first run) starts a list item.
 */
export function continuesBlock(last: PdfLine, line: PdfLine): boolean {
  const dy = line.y - last.y;
  return (
    line.stream === last.stream &&
    !startsItem(line) &&
    dy > 0 &&
    dy < 1.6 * last.h &&
    line.rtl === last.rtl &&
    line.h >= 0.8 * last.h &&
    line.h <= 1.25 * last.h &&
    Math.abs(edge(line) - edge(last)) <= 1.5 * Math.max(line.h, last.h)
  );
}

/** The paragraphs of lines in reading order: line texts joined by spaces; empty ones dropped. */
export function groupPdfBlocks(lines: readonly PdfLine[]): string[] {
  const blocks: string[][] = [];
  let last: PdfLine | undefined;
  for (const line of lines) {
    if (!last || !continuesBlock(last, line)) blocks.push([]);
    blocks.at(-1)!.push(pdfLineText(line));
    last = line;
  }
  return blocks.map((b) => b.join(" ").replace(/\s+/gu, " ").trim()).filter((t) => t !== "");
}

/** The paragraphs of a page's text items. */
export function pdfPageBlocks(items: readonly PdfTextItem[]): string[] {
  return groupPdfBlocks(groupPdfLines(items));
}

/** True when a page's blocks hold too few characters to be anything but a scan. */
export function isScanPage(blocks: readonly string[]): boolean {
  return blocks.reduce((n, b) => n + b.length, 0) < PDF_SCAN_CHARS;
}
