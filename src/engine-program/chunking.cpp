/*
 * Picks chunk end indexes for a token list. For each window it tries a sentence end first, then a
 * word start, within the upper half of the limit. Failing both, it cuts at the limit itself.
 */
#include "engine-program/chunking.h"

#include <algorithm>
#include <string_view>

namespace pel::engine_program {
namespace {

bool ends_sentence(std::string_view piece) {
  for (std::string_view end : {".", "!", "?", "\u3002", "\uFF01", "\uFF1F"}) {
    if (piece.ends_with(end)) return true;
  }
  return false;
}

bool starts_word(std::string_view piece) {
  return piece.starts_with("\u2581") || piece.starts_with(" ");
}

}  // namespace

std::vector<std::size_t> chunk_ends(const std::vector<std::string>& pieces, std::size_t limit) {
  std::vector<std::size_t> ends;
  if (limit == 0) return ends;
  std::size_t start = 0;
  while (pieces.size() - start > limit) {
    const std::size_t hard = start + limit;
    // With limit 10 from start 0, cuts 10 down to 5 are tried. With limit 1, the floor is still 1,
    // so one position is tested.
    const std::size_t floor = start + std::max<std::size_t>(limit / 2, 1);
    std::size_t cut = 0;
    for (std::size_t end = hard; end >= floor && !cut; --end) {
      if (ends_sentence(pieces[end - 1])) cut = end;
    }
    for (std::size_t end = hard; end >= floor && !cut; --end) {
      // pieces[end] is in range: end ≤ hard, and the loop runs only while more than limit pieces
      // remain past start.
      if (starts_word(pieces[end])) cut = end;
    }
    if (!cut) cut = hard;
    ends.push_back(cut);
    start = cut;
  }
  // No pieces give no ends; otherwise the last end is always pieces.size().
  if (start < pieces.size()) ends.push_back(pieces.size());
  return ends;
}

}  // namespace pel::engine_program
