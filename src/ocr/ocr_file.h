#pragma once
// The picture-file side of text recognition: the `ocr_file` command body, the routine that
// turns a picture file into text, and the stop flags by which a page ends a recognition it no
// longer waits for.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "util/result.h"

namespace pel::ocr {

// Task word of both recognition commands: a body that does not complete is reported as
// "ocr task failed: " + the cause.
inline constexpr std::string_view kOcrTaskWord = "ocr";
inline constexpr std::string_view kOcrFileCommand = "ocr_file";

using StopFlag = std::atomic<bool>;

// Where the decoder's own reason for refusing a picture goes; people read picture_refusal's words.
using RefusalLog = std::function<void(std::string_view reason)>;

// Writes "[ocr] picture refused: <reason>" to standard error.
void log_refusal_to_stderr(std::string_view reason);

// A decoder's reason (decoders.h) in words for the person who picked the picture: that it is
// damaged, too large (with the largest size read here), stored in a form not read here, or that
// memory ran short.
std::string picture_refusal(std::string_view reason);

// Picture file bytes (format judged by signature) to recognised text: each page of a TIFF file in
// order, an empty line between pages, each at most at the recognition size (bounded_size.h).
// Setting *stop ends it early with kRecognitionStopped. Errors: "that file is not an image this
// app can read: " + picture_refusal (the decoder's reason to `log`), "png encode failed: …",
// "Vision OCR failed: …".
Result<std::string> recognize_picture(std::span<const std::uint8_t> file,
                                      const StopFlag* stop = nullptr,
                                      const RefusalLog& log = log_refusal_to_stderr);

// `ocr_file` { imageBase64 }: the blocking body. Adds "could not read that picture: …" for
// base64 that is not strict standard base64 with padding.
Result<std::string> ocr_file(const std::string& image_base64, const StopFlag* stop = nullptr,
                             const RefusalLog& log = log_refusal_to_stderr);

// The stop flags of the recognitions running for the pages, by the run id each page picks.
// A stop may arrive before its run has started (the stop is a main-thread command, the run a
// task that starts later); the run then begins stopped. Thread-safe.
class FileRecognitions {
 public:
  // The run's flag, made unless a stop made it first. Pair with end().
  std::shared_ptr<StopFlag> begin(const std::string& run_id);
  void end(const std::string& run_id);
  void stop(const std::string& run_id);

  std::size_t size();

 private:
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<StopFlag>, std::less<>> runs_;
};

}  // namespace pel::ocr
