#pragma once
// Character error rate of recognised text as a reader meets it.
//
// The Pictures and Translate tabs show the recognised lines in the order the recogniser returns
// them, after a clean-up that joins wrapped lines and evens out white space. So both texts are
// first put through that clean-up's white-space rules (reader_text), and nothing else: lines are
// never reordered, and a line break is collapsed only where the clean-up would join the lines.
// The error is the edit distance between the two results over the expected length.

#include <cstddef>
#include <string>
#include <string_view>

namespace pel::bench {

struct ErrorCount {
  std::size_t edits = 0;   // insertions, deletions and substitutions of characters
  std::size_t length = 0;  // characters expected
  double rate() const {
    return length == 0 ? 0.0 : static_cast<double>(edits) / static_cast<double>(length);
  }
  ErrorCount& operator+=(const ErrorCount& o) {
    edits += o.edits;
    length += o.length;
    return *this;
  }
};

// The white-space handling of the page-side clean-up: CR LF and CR become LF; blocks are split at
// blank lines; in each block every line is trimmed, empty lines are dropped, and each further line
// follows after a LF when the text so far ends a sentence, else after one space; then every run
// of white space inside a unit becomes one space. Units are joined with LF.
std::u32string reader_text(std::string_view text);

ErrorCount count_errors(std::string_view recognised, std::string_view expected);

}  // namespace pel::bench
