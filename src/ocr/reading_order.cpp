#include "ocr/reading_order.h"

#include <algorithm>
#include <optional>

namespace pel::ocr {
namespace {

// Lengths below are in units of the text height of the pieces being ordered (their median box
// height), so the rules hold at every picture size and enlargement.
//
// Rows that all stand at least kRowGap apart and are each one line (at most kMaxRowHeight tall)
// are the rows of a form or a list, read one after the other even when their parts line up in
// columns (a label and its value). Lines of running text lie closer (about half the text
// height), so two columns of it are read column by column.
constexpr double kRowGap = 1.0;
constexpr double kMaxRowHeight = 2.0;
// Words of one line further apart than this belong to different pieces.
constexpr double kWordGap = 2.0;
// A band between two lines wider than this, in heights of the taller line, always separates
// paragraphs; one wider than kParagraphSpacing times the picture's usual gap between lines (and
// than kMinParagraphGap heights) does when the picture has lines enough to tell what is usual.
// Two lines alone, a line's height apart ("Hello World" over "Reading pictures"), stay one
// paragraph.
constexpr double kAlwaysParagraphGap = 3.0;
constexpr double kParagraphSpacing = 2.0;
constexpr double kMinParagraphGap = 0.5;

struct Band {
  std::int32_t from = 0, to = 0;  // [from, to)
  std::vector<std::size_t> members;
};

// The pieces of `set` grouped by the overlap of their extents along one axis (x when `across`,
// else y): overlapping pieces share a band. Bands come in ascending order; members keep the
// order of `set`.
std::vector<Band> bands(const std::vector<TextPiece>& pieces, const std::vector<std::size_t>& set,
                        bool across) {
  auto from = [&](std::size_t i) { return across ? pieces[i].left : pieces[i].top; };
  auto to = [&](std::size_t i) { return across ? pieces[i].right : pieces[i].bottom; };
  std::vector<std::size_t> sorted = set;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [&](std::size_t a, std::size_t b) { return from(a) < from(b); });
  std::vector<Band> out;
  std::vector<std::size_t> band_of(pieces.size());
  for (std::size_t i : sorted) {
    if (out.empty() || from(i) >= out.back().to) {
      out.push_back({from(i), to(i), {}});
    } else {
      out.back().to = std::max(out.back().to, to(i));
    }
    band_of[i] = out.size() - 1;
  }
  for (std::size_t i : set) out[band_of[i]].members.push_back(i);
  return out;
}

double median_height(const std::vector<TextPiece>& pieces, const std::vector<std::size_t>& set) {
  std::vector<std::int32_t> heights;
  for (std::size_t i : set) heights.push_back(std::max(1, pieces[i].bottom - pieces[i].top));
  std::nth_element(heights.begin(), heights.begin() + heights.size() / 2, heights.end());
  return heights[heights.size() / 2];
}

void order(const std::vector<TextPiece>& pieces, const std::vector<std::size_t>& set,
           std::vector<std::size_t>& out) {
  if (set.size() <= 1) {
    out.insert(out.end(), set.begin(), set.end());
    return;
  }
  const std::vector<Band> rows = bands(pieces, set, false);
  const std::vector<Band> columns = bands(pieces, set, true);
  if (rows.size() == 1 && columns.size() == 1) {
    // Nothing to cut between (lines of a tilted photo overlap): the recogniser's order stays.
    out.insert(out.end(), set.begin(), set.end());
    return;
  }
  const double height = median_height(pieces, set);
  std::size_t widest = 0;  // the row band after the widest gap
  std::int32_t widest_gap = -1, narrowest_gap = INT32_MAX;
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const std::int32_t gap = rows[i].from - rows[i - 1].to;
    if (gap > widest_gap) {
      widest_gap = gap;
      widest = i;
    }
    narrowest_gap = std::min(narrowest_gap, gap);
  }
  std::int32_t tallest_row = 0;
  for (const Band& row : rows) tallest_row = std::max(tallest_row, row.to - row.from);
  const bool form_rows = narrowest_gap >= kRowGap * height && tallest_row <= kMaxRowHeight * height;
  std::size_t widest_column = 0;  // the column band after the widest gutter
  std::int32_t widest_gutter = -1;
  for (std::size_t i = 1; i < columns.size(); ++i) {
    const std::int32_t gutter = columns[i].from - columns[i - 1].to;
    if (gutter > widest_gutter) {
      widest_gutter = gutter;
      widest_column = i;
    }
  }
  // Where both cuts are possible, rows that all stand apart are read as rows; otherwise the wider
  // empty band is cut first: the gutter between windows side by side or between two columns of
  // text is wider than the gaps inside either, the band between a title and what it heads, or
  // between rows of windows, wider than the gutters within.
  const bool by_rows =
      rows.size() > 1 && (columns.size() == 1 || form_rows || widest_gap > widest_gutter);
  // One cut at a time, at the widest band: each side may be cut the other way next (a column
  // holds rows; a row of windows holds the columns of each window).
  const std::vector<Band>& cut = by_rows ? rows : columns;
  const std::size_t at = by_rows ? widest : widest_column;
  std::vector<std::size_t> first, second;
  for (std::size_t i = 0; i < cut.size(); ++i) {
    auto& side = i < at ? first : second;
    side.insert(side.end(), cut[i].members.begin(), cut[i].members.end());
  }
  order(pieces, first, out);
  order(pieces, second, out);
}

}  // namespace

std::vector<std::size_t> reading_order(const std::vector<TextPiece>& pieces) {
  std::vector<std::size_t> all(pieces.size());
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
  std::vector<std::size_t> out;
  out.reserve(pieces.size());
  order(pieces, all, out);
  return out;
}

std::vector<bool> paragraph_starts(const std::vector<TextPiece>& pieces,
                                   const std::vector<std::size_t>& order) {
  std::vector<bool> starts(order.size(), false);
  // The band between each piece and the one before it, where it stands below it in its column.
  std::vector<std::optional<std::int32_t>> gaps(order.size());
  std::vector<std::int32_t> all_gaps;
  for (std::size_t i = 1; i < order.size(); ++i) {
    const TextPiece& above = pieces[order[i - 1]];
    const TextPiece& below = pieces[order[i]];
    const bool same_column = below.left < above.right && above.left < below.right;
    if (!same_column || below.top < above.bottom) continue;
    gaps[i] = below.top - above.bottom;
    all_gaps.push_back(*gaps[i]);
  }
  std::optional<double> usual;
  if (all_gaps.size() >= 2) {
    // The lower median: with two gaps, the narrower one is the usual spacing.
    const auto mid = all_gaps.begin() + static_cast<std::ptrdiff_t>((all_gaps.size() - 1) / 2);
    std::nth_element(all_gaps.begin(), mid, all_gaps.end());
    usual = *mid;
  }
  for (std::size_t i = 1; i < order.size(); ++i) {
    if (!gaps[i]) continue;
    const TextPiece& above = pieces[order[i - 1]];
    const TextPiece& below = pieces[order[i]];
    const double height = std::max({1, above.bottom - above.top, below.bottom - below.top});
    const double gap = *gaps[i];
    starts[i] = gap > kAlwaysParagraphGap * height ||
                (usual && gap > kParagraphSpacing * *usual && gap > kMinParagraphGap * height);
  }
  return starts;
}

std::vector<TextPiece> split_line(const std::vector<Word>& words) {
  std::vector<TextPiece> out;
  std::int32_t height = 1;
  for (const Word& w : words) height = std::max(height, w.bottom - w.top);
  const Word* previous = nullptr;
  for (const Word& w : words) {
    if (w.text.empty()) continue;
    if (previous == nullptr || w.left - previous->right > kWordGap * height) {
      out.push_back({w.left, w.top, w.right, w.bottom, w.text});
    } else {
      TextPiece& piece = out.back();
      piece.left = std::min(piece.left, w.left);
      piece.top = std::min(piece.top, w.top);
      piece.right = std::max(piece.right, w.right);
      piece.bottom = std::max(piece.bottom, w.bottom);
      piece.text += ' ';
      piece.text += w.text;
    }
    previous = &w;
  }
  return out;
}

Word upright_box(Word word, TextUp up, std::int32_t width, std::int32_t height) {
  const std::int32_t l = word.left, t = word.top, r = word.right, b = word.bottom;
  switch (up) {
    case TextUp::kUp:
      break;
    case TextUp::kRight:  // the page's top edge is the picture's right edge
      word.left = t;
      word.right = b;
      word.top = width - r;
      word.bottom = width - l;
      break;
    case TextUp::kDown:
      word.left = width - r;
      word.right = width - l;
      word.top = height - b;
      word.bottom = height - t;
      break;
    case TextUp::kLeft:  // the page's top edge is the picture's left edge
      word.left = height - b;
      word.right = height - t;
      word.top = l;
      word.bottom = r;
      break;
  }
  return word;
}

}  // namespace pel::ocr
