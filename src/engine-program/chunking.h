#pragma once
// Splitting a token sequence that is longer than the encoder can take in one pass. Pure.

#include <cstddef>
#include <string>
#include <vector>

namespace pel::engine_program {

// Ends (exclusive indexes) of consecutive chunks of at most `limit` tokens covering all of
// `pieces` (the token texts). A chunk ends, by preference, after a sentence end (. ! ? and their
// full-width forms) or else before a word start ("▁" or a space), as long as that keeps at
// least half of the window; otherwise it is cut at the limit.
std::vector<std::size_t> chunk_ends(const std::vector<std::string>& pieces, std::size_t limit);

}  // namespace pel::engine_program
