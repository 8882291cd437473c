/*
 * Turns recognised and expected text into the form a reader sees, then counts the character edits
 * between the two. reader_text decodes UTF-8 into code points and turns CR LF and CR into LF. It
 * joins the lines inside each blank-line block unless a sentence has ended, and collapses runs of
 * white space. count_errors passes both texts through it and takes a one-row Levenshtein distance
 * over code points, using the expected length as the denominator.
 */
#include "error_rate.h"

#include <algorithm>
#include <numeric>
#include <vector>

namespace pel::bench {
namespace {

// UTF-8 to code points (engine output may hold typographic quotes); a stray byte counts as one.
std::u32string code_points(std::string_view text) {
  std::u32string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The lead byte sets the sequence length: 0xC3 gives 2, 0xE2 gives 3, 0xF0 or more gives 4. A
    // continuation byte 0x80–0xBF met on its own gives 1.
    std::size_t n = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    // A sequence cut off at the end of the text shrinks to a single byte, so the loop never reads
    // past the end.
    if (i + n > text.size()) n = 1;
    // The mask keeps only the payload bits of the lead byte. For n=2 it is 0x1F, so 0xC3 0xA9
    // gives (0x03<<6)|0x29 = 0xE9.
    char32_t c = n == 1 ? lead : lead & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k)
      c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    out += c;
    i += n;
  }
  return out;
}

// What the page's trim and \s take for white space.
bool is_space(char32_t c) {
  return c == U' ' || (c >= U'\t' && c <= U'\r') || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000 || c == 0xFEFF;
}

std::u32string trim(std::u32string_view s) {
  std::size_t a = 0, b = s.size();
  while (a < b && is_space(s[a])) ++a;
  while (b > a && is_space(s[b - 1])) --b;
  return std::u32string(s.substr(a, b - a));
}

// A sentence end: one of . ! ? : ; ، ؛ ؟ 。 ． ！ ？ … । followed by any closing quotes and
// brackets.
bool ends_sentence(const std::u32string& text) {
  static constexpr std::u32string_view kEnds =
      U".!?:;\u060C\u061B\u061F\u3002\uFF0E\uFF01\uFF1F\u2026\u0964";
  static constexpr std::u32string_view kClosers = U"\"'\u2019\u201D)]\u00BB";
  std::size_t end = text.size();
  while (end > 0 && kClosers.find(text[end - 1]) != std::u32string_view::npos) --end;
  return end > 0 && kEnds.find(text[end - 1]) != std::u32string_view::npos;
}

std::vector<std::u32string_view> split_lines(std::u32string_view text) {
  std::vector<std::u32string_view> out;
  std::size_t from = 0;
  // The loop runs to i == size so that the last line is emitted even without a final LF. "a\n"
  // gives {"a", ""}.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == U'\n') {
      out.push_back(text.substr(from, i - from));
      from = i + 1;
    }
  }
  return out;
}

std::size_t edit_distance(const std::u32string& a, const std::u32string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  std::iota(row.begin(), row.end(), std::size_t{0});
  for (std::size_t i = 1; i <= a.size(); ++i) {
    // diagonal holds the previous row's value at j-1 from before it was overwritten. row[0] = i is
    // the cost of deleting the first i characters of a.
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = up;
    }
  }
  return row[b.size()];
}

}  // namespace

std::u32string reader_text(std::string_view text) {
  std::u32string lf;
  const std::u32string raw = code_points(text);
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != U'\r') {
      lf += raw[i];
    } else if (i + 1 >= raw.size() || raw[i + 1] != U'\n') {
      lf += U'\n';
    }
  }
  // Blocks end at a line holding only spaces and tabs, or nothing; within a block the lines are
  // joined. A blank line keeps the units on either side apart.
  std::vector<std::u32string> units;
  std::u32string joined;
  auto end_block = [&] {
    if (!joined.empty()) units.push_back(std::move(joined));
    joined.clear();
  };
  for (std::u32string_view line : split_lines(lf)) {
    if (line.find_first_not_of(U" \t") == std::u32string_view::npos) {
      end_block();
      continue;
    }
    const std::u32string kept = trim(line);
    // A line made only of other white space, such as a no-break space, is dropped. It does not end
    // the block, because only spaces and tabs count as blank at the check above.
    if (kept.empty()) continue;
    if (joined.empty()) {
      joined = kept;
    } else if (ends_sentence(joined)) {
      units.push_back(std::move(joined));
      joined = kept;
    } else {
      joined += U' ';
      joined += kept;
    }
  }
  end_block();
  std::u32string out;
  for (const std::u32string& unit : units) {
    std::u32string single;
    bool space = false;
    for (char32_t c : unit) {
      if (is_space(c)) {
        // Leading white space never sets the flag because single is still empty. Trailing white
        // space sets it but nothing follows, so no space is left at the end.
        space = !single.empty();
        continue;
      }
      if (space) single += U' ';
      space = false;
      single += c;
    }
    if (single.empty()) continue;
    if (!out.empty()) out += U'\n';
    out += single;
  }
  return out;
}

ErrorCount count_errors(std::string_view recognised, std::string_view expected) {
  const std::u32string got = reader_text(recognised);
  const std::u32string want = reader_text(expected);
  // length counts every expected code point, including the LFs between units.
  return {edit_distance(got, want), want.size()};
}

}  // namespace pel::bench
