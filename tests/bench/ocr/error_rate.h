#pragma once
// Character error rate of recognised text against the lines a picture shows.
//
// Reading order is not what is measured: a window's sidebar and its list may be read row by row
// or column by column. So the expected lines are first put in the order in which each one best
// matches somewhere in the recognised text; then the error is the edit distance between the two
// texts, each with its white space collapsed to single spaces, over the expected length.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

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

ErrorCount count_errors(std::string_view recognised, const std::vector<std::string>& expected);

}  // namespace pel::bench
