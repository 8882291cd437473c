#include "error_rate.h"

#include <algorithm>
#include <limits>
#include <numeric>

namespace pel::bench {
namespace {

// UTF-8 to code points (engine output may hold typographic quotes); a stray byte counts as one.
std::u32string code_points(std::string_view text) {
  std::u32string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t n = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (i + n > text.size()) n = 1;
    char32_t c = n == 1 ? lead : lead & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k)
      c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    out += c;
    i += n;
  }
  return out;
}

// White space runs become one space; the ends are trimmed.
std::u32string collapse(const std::u32string& text) {
  std::u32string out;
  bool space = false;
  for (char32_t c : text) {
    if (c == U' ' || (c >= U'\t' && c <= U'\r') || c == 0xA0) {
      space = !out.empty();
      continue;
    }
    if (space) out += U' ';
    space = false;
    out += c;
  }
  return out;
}

std::size_t edit_distance(const std::u32string& a, const std::u32string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  std::iota(row.begin(), row.end(), std::size_t{0});
  for (std::size_t i = 1; i <= a.size(); ++i) {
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

// Where `line` ends in its best approximate match anywhere in `text` (free start and end).
std::size_t best_match_end(const std::u32string& line, const std::u32string& text) {
  std::vector<std::size_t> row(text.size() + 1, 0);
  for (std::size_t i = 1; i <= line.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= text.size(); ++j) {
      const std::size_t up = row[j];
      row[j] =
          std::min({row[j] + 1, row[j - 1] + 1, diagonal + (line[i - 1] == text[j - 1] ? 0 : 1)});
      diagonal = up;
    }
  }
  return static_cast<std::size_t>(std::min_element(row.begin(), row.end()) - row.begin());
}

}  // namespace

ErrorCount count_errors(std::string_view recognised, const std::vector<std::string>& expected) {
  const std::u32string got = collapse(code_points(recognised));
  struct Placed {
    std::size_t end = 0;
    std::size_t index = 0;
    std::u32string text;
  };
  std::vector<Placed> lines;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    std::u32string line = collapse(code_points(expected[i]));
    if (!line.empty()) lines.push_back({0, i, std::move(line)});
  }
  // Longer lines are placed first and claim the stretch they match, so that a short line ("Save")
  // finds its own occurrence instead of the start of a longer one ("Save changes?").
  std::stable_sort(lines.begin(), lines.end(),
                   [](const Placed& a, const Placed& b) { return a.text.size() > b.text.size(); });
  std::u32string unclaimed = got;
  for (Placed& p : lines) {
    p.end = best_match_end(p.text, unclaimed);
    const std::size_t start = p.end > p.text.size() ? p.end - p.text.size() : 0;
    for (std::size_t k = start; k < p.end; ++k) unclaimed[k] = U'\uFFFF';  // never matches
  }
  std::sort(lines.begin(), lines.end(), [](const Placed& a, const Placed& b) {
    return a.end != b.end ? a.end < b.end : a.index < b.index;
  });
  std::u32string want;
  for (const Placed& p : lines) {
    if (!want.empty()) want += U' ';
    want += p.text;
  }
  return {edit_distance(got, want), want.size()};
}

}  // namespace pel::bench
