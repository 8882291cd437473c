#pragma once
// Text recognition on PNG bytes with Tesseract (English). Errors read "Vision OCR failed: " + the
// reason, the text the pages already know.
//
// Each recognising thread keeps one engine: loading the language data costs about 100 ms, so it
// is done once per thread, not per call, and the engine is cleared after every picture so no call
// depends on an earlier one. Threads share nothing, so calls on different threads run side by
// side.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace pel::ocr {

// The error of a recognition ended by its stop flag.
inline constexpr std::string_view kRecognitionStopped = "text recognition was stopped";

// Tesseract refuses pictures wider or taller than this.
inline constexpr std::uint32_t kMaxRecognitionSide = 32767;

// How many threads one recognition may use. Tesseract runs parts of its work in OpenMP teams of
// several threads; on a busy machine those teams wait on each other and a small picture takes
// seconds instead of a fraction of one. kOne is the rule everywhere; kLibraryDefault leaves
// Tesseract's own choice and exists to measure what the rule saves.
enum class EngineThreads { kOne, kLibraryDefault };

// One Tesseract engine with the English data loaded. Not thread-safe: one thread uses it.
class TextRecognizer {
 public:
  // tessdata_dir: the folder holding eng.traineddata ("" leaves the choice to the library).
  static Result<std::unique_ptr<TextRecognizer>> create(
      const std::string& tessdata_dir, EngineThreads threads = EngineThreads::kOne);
  ~TextRecognizer();
  TextRecognizer(const TextRecognizer&) = delete;
  TextRecognizer& operator=(const TextRecognizer&) = delete;

  // The lines in reading order joined by "\n", an empty line between paragraphs; "" when
  // nothing is found. Setting *stop (from any
  // thread) ends the recognition early with kRecognitionStopped.
  Result<std::string> recognize(std::span<const std::uint8_t> png,
                                const std::atomic<bool>* stop = nullptr);

  const std::string& tessdata_dir() const;

 private:
  struct Engine;
  explicit TextRecognizer(std::unique_ptr<Engine> engine);
  std::unique_ptr<Engine> engine_;
};

// Recognises the text of a PNG picture with this thread's engine (made on the first call), using
// the language data that find_tessdata_dir picks.
Result<std::string> recognize_text(std::span<const std::uint8_t> png,
                                   const std::atomic<bool>* stop = nullptr);

// The same with an explicit language-data folder; the thread's engine is replaced when it was
// loaded from another folder.
Result<std::string> recognize_text(std::span<const std::uint8_t> png,
                                   const std::string& tessdata_dir,
                                   const std::atomic<bool>* stop = nullptr);

// Where the English data lives: the TESSDATA_PREFIX folder when it holds the data, else the first
// Debian location that does; "" leaves the choice to the library (and its error when missing).
std::string find_tessdata_dir(std::optional<std::string_view> tessdata_prefix,
                              const std::function<bool(const std::string& path)>& file_exists);

// Joins the engine's line texts: each loses its trailing line ends, lines holding nothing but
// white space are dropped, the rest are joined with "\n" (spaces inside a line are kept). A line
// marked in `paragraph_starts` (same length as `lines`, or empty for none) is put after an empty
// line, so that the pages keep it apart from the line before; a mark on a dropped line passes to
// the next line kept.
std::string join_recognized_lines(const std::vector<std::string>& lines,
                                  const std::vector<bool>& paragraph_starts = {});

}  // namespace pel::ocr
