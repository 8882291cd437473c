#include "ocr/ocr_file.h"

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

bool stopped(const StopFlag* stop) { return stop != nullptr && stop->load(); }

}  // namespace

Result<std::string> recognize_picture(std::span<const std::uint8_t> file, const StopFlag* stop) {
  if (stopped(stop)) return err(std::string(kRecognitionStopped));
  std::vector<std::uint8_t> png;
  {
    auto picture = decode_picture(file);
    if (!picture) return err("that file is not an image this app can read: " + picture.error());
    if (stopped(stop)) return err(std::string(kRecognitionStopped));
    auto bounded = bound_for_recognition(std::move(picture).value());
    if (!bounded) return err("Vision OCR failed: " + bounded.error());
    if (stopped(stop)) return err(std::string(kRecognitionStopped));
    const RgbaImage& image = bounded.value();
    auto encoded = encode_png(image.pixels, image.width, image.height);
    if (!encoded) return err(encoded.error());
    png = std::move(encoded).value();
  }  // the decoded pixels are freed before the engine runs
  if (stopped(stop)) return err(std::string(kRecognitionStopped));
  return recognize_text(png, stop);
}

Result<std::string> ocr_file(const std::string& image_base64, const StopFlag* stop) {
  if (stopped(stop)) return err(std::string(kRecognitionStopped));
  auto bytes = decode_base64(image_base64);
  if (!bytes) return err("could not read that picture: " + bytes.error());
  return recognize_picture(bytes.value(), stop);
}

std::shared_ptr<StopFlag> FileRecognitions::begin(const std::string& run_id) {
  std::lock_guard lock(mutex_);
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
