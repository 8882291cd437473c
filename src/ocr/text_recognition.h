#pragma once
// Text recognition on PNG bytes with Tesseract (English), one engine per call so concurrent calls
// share nothing. Errors read "Vision OCR failed: " + the reason, the text the pages already know.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace pel::ocr {

// Tesseract refuses pictures wider or taller than this.
inline constexpr std::uint32_t kMaxRecognitionSide = 32767;

// Recognises the text of a PNG picture: the lines in reading order joined by "\n", "" when
// nothing is found.
Result<std::string> recognize_text(std::span<const std::uint8_t> png);

// The same with an explicit language-data folder (the folder holding eng.traineddata).
Result<std::string> recognize_text(std::span<const std::uint8_t> png,
                                   const std::string& tessdata_dir);

// Where the English data lives: the TESSDATA_PREFIX folder when it holds the data, else the first
// Debian location that does; "" leaves the choice to the library (and its error when missing).
std::string find_tessdata_dir(std::optional<std::string_view> tessdata_prefix,
                              const std::function<bool(const std::string& path)>& file_exists);

// Joins the engine's line texts: each loses its trailing line ends, lines left empty are
// dropped, the rest are joined with "\n" (other spaces are kept).
std::string join_recognized_lines(const std::vector<std::string>& lines);

}  // namespace pel::ocr
