/*
 * Turns picture file bytes, or their base64 form, into recognised text page by page, and keeps
 * per-run stop flags so a recognition can end early. ocr_file decodes the base64 and passes the
 * bytes to recognize_picture. recognize_picture decodes every page, bounds each to the recognition
 * size, encodes it as PNG and hands it to recognize_text, checking the stop flag between these
 * steps. FileRecognitions guards one map of flags with a mutex: begin and stop may come in either
 * order and reach the same flag, and end removes it.
 */
#include "ocr/ocr_file.h"

#include <cstdio>
#include <vector>

#include "ocr/base64.h"
#include "ocr/bounded_size.h"
#include "ocr/decoders.h"
#include "ocr/png_encode.h"
#include "ocr/text_recognition.h"

namespace pel::ocr {
namespace {

// Stops that arrive after their run has ended would stay forever; past this many entries the
// stopped ones nobody runs under are dropped.
constexpr std::size_t kMaxKeptStops = 64;

// A null flag means the caller cannot stop the run, so it counts as never stopped.
bool stopped(const StopFlag* stop) { return stop != nullptr && stop->load(); }

}  // namespace

void log_refusal_to_stderr(std::string_view reason) {
  std::fprintf(stderr, "[ocr] picture refused: %.*s\n", static_cast<int>(reason.size()),
               reason.data());
}

// Matches by substring or prefix of the decoder's reason, and any reason that matches none of them
// reads as damaged. The size limit is derived from the byte limit: 536870912 / 4 / 1000000 gives
// 134 megapixels with integer division.
std::string picture_refusal(std::string_view reason) {
  if (reason.find(kTooLarge) != std::string_view::npos) {
    // Four bytes a pixel when decoded.
    const std::uint64_t megapixels = kMaxDecodedBytes / 4 / 1'000'000;
    return "this picture is too large to read here: at most " + std::to_string(megapixels) +
           " megapixels; make it smaller first";
  }
  if (reason.starts_with("unsupported ")) {
    return "this picture is stored in a form this app cannot read; save it again as PNG or "
           "JPEG first";
  }
  if (reason.starts_with("out of memory")) {
    return "there is not enough free memory to read this picture";
  }
  if (reason.starts_with("unknown picture format")) {
    return "it is none of PNG, JPEG, GIF, WebP, BMP and TIFF";
  }
  return "this picture is damaged";
}

Result<std::string> recognize_picture(std::span<const std::uint8_t> file, const StopFlag* stop,
                                      const RefusalLog& log) {
  if (stopped(stop)) return err(std::string(kRecognitionStopped));
  auto decoded = decode_picture_pages(file);
  if (!decoded) {
    log(decoded.error());
    return err("that file is not an image this app can read: " + picture_refusal(decoded.error()));
  }
  std::vector<RgbaImage> pages = std::move(decoded).value();
  std::string text;
  for (RgbaImage& page : pages) {
    if (stopped(stop)) return err(std::string(kRecognitionStopped));
    std::vector<std::uint8_t> png;
    {
      auto bounded = bound_for_recognition(std::move(page));
      // Resetting the moved-from slot makes it certainly empty, so only the bounded copy holds
      // pixels.
      page = RgbaImage{};
      if (!bounded) return err("Vision OCR failed: " + bounded.error());
      if (stopped(stop)) return err(std::string(kRecognitionStopped));
      const RgbaImage& image = bounded.value();
      auto encoded = encode_png(image.pixels, image.width, image.height);
      if (!encoded) return err(encoded.error());
      png = std::move(encoded).value();
    }  // the page's pixels are freed before the engine runs
    if (stopped(stop)) return err(std::string(kRecognitionStopped));
    auto read = recognize_text(png, stop);
    if (!read) return err(read.error());
    // Pages read as paragraphs of their own: a sentence does not run on across a page's end.
    if (!read.value().empty()) {
      // Empty pages add nothing, so pages reading "a", "" and "b" give "a\n\nb".
      if (!text.empty()) text += "\n\n";
      text += read.value();
    }
  }
  return text;
}

Result<std::string> ocr_file(const std::string& image_base64, const StopFlag* stop,
                             const RefusalLog& log) {
  if (stopped(stop)) return err(std::string(kRecognitionStopped));
  auto bytes = decode_base64(image_base64);
  if (!bytes) return err("could not read that picture: " + bytes.error());
  return recognize_picture(bytes.value(), stop, log);
}

std::shared_ptr<StopFlag> FileRecognitions::begin(const std::string& run_id) {
  std::lock_guard lock(mutex_);
  // operator[] inserts an empty pointer for a new id. If a stop came first, its set flag is
  // already here and is returned, so the run starts stopped.
  std::shared_ptr<StopFlag>& flag = runs_[run_id];
  if (!flag) flag = std::make_shared<StopFlag>(false);
  return flag;
}

void FileRecognitions::end(const std::string& run_id) {
  std::lock_guard lock(mutex_);
  runs_.erase(run_id);
}

void FileRecognitions::stop(const std::string& run_id) {
  std::lock_guard lock(mutex_);
  if (auto it = runs_.find(run_id); it != runs_.end()) {
    *it->second = true;
    return;
  }
  // A use_count of 1 means only the map holds the flag, so no begun run shares it. Flags of runs
  // in progress are kept, so the map can still exceed the limit.
  if (runs_.size() >= kMaxKeptStops) {
    std::erase_if(runs_, [](const auto& run) { return run.second.use_count() == 1; });
  }
  runs_.emplace(run_id, std::make_shared<StopFlag>(true));
}

std::size_t FileRecognitions::size() {
  std::lock_guard lock(mutex_);
  return runs_.size();
}

}  // namespace pel::ocr
