#include "ocr/text_recognition.h"

#include <leptonica/allheaders.h>
#include <omp.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>

namespace pel::ocr {
namespace {

constexpr const char* kPrefix = "Vision OCR failed: ";

constexpr const char* kDebianTessdata[] = {
    "/usr/share/tesseract-ocr/5/tessdata",
    "/usr/share/tesseract-ocr/4.00/tessdata",
    "/usr/share/tessdata",
};

// Tesseract and Leptonica print progress notes and errors ("Estimating resolution as …") to
// standard error. Both switches are process-wide, so they are set once, before any engine runs.
void silence_engine_output() {
  static std::once_flag once;
  std::call_once(once, [] {
    setMsgSeverity(L_SEVERITY_NONE);
    tesseract::TessBaseAPI api;
    api.SetVariable("debug_file", "/dev/null");
  });
}

struct PixDeleter {
  void operator()(Pix* pix) const { pixDestroy(&pix); }
};

struct PngSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

std::optional<PngSize> png_size(std::span<const std::uint8_t> png) {
  static constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (png.size() < 24 || std::memcmp(png.data(), kSignature, 8) != 0 ||
      std::memcmp(png.data() + 12, "IHDR", 4) != 0) {
    return std::nullopt;
  }
  auto be32 = [&](std::size_t at) {
    return (std::uint32_t{png[at]} << 24) | (std::uint32_t{png[at + 1]} << 16) |
           (std::uint32_t{png[at + 2]} << 8) | std::uint32_t{png[at + 3]};
  };
  return PngSize{be32(16), be32(20)};
}

}  // namespace

std::string join_recognized_lines(const std::vector<std::string>& lines) {
  std::string out;
  bool first = true;
  for (const std::string& line : lines) {
    std::size_t end = line.size();
    while (end > 0 && (line[end - 1] == '\n' || line[end - 1] == '\r')) --end;
    if (end == 0) continue;
    if (!first) out += '\n';
    out.append(line, 0, end);
    first = false;
  }
  return out;
}

std::string find_tessdata_dir(std::optional<std::string_view> tessdata_prefix,
                              const std::function<bool(const std::string& path)>& file_exists) {
  std::vector<std::string> candidates;
  if (tessdata_prefix && !tessdata_prefix->empty()) candidates.emplace_back(*tessdata_prefix);
  for (const char* dir : kDebianTessdata) candidates.emplace_back(dir);
  for (std::string& dir : candidates) {
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    if (file_exists(dir + "/eng.traineddata")) return dir;
  }
  return "";
}

Result<std::string> recognize_text(std::span<const std::uint8_t> png) {
  const char* prefix = std::getenv("TESSDATA_PREFIX");
  const std::string dir =
      find_tessdata_dir(prefix != nullptr ? std::optional<std::string_view>(prefix) : std::nullopt,
                        [](const std::string& path) {
                          std::error_code ec;
                          return std::filesystem::is_regular_file(path, ec);
                        });
  return recognize_text(png, dir);
}

Result<std::string> recognize_text(std::span<const std::uint8_t> png,
                                   const std::string& tessdata_dir) {
  silence_engine_output();
  const auto size = png_size(png);
  if (!size) return err(std::string(kPrefix) + "the picture is not a PNG file");
  if (size->width > kMaxRecognitionSide || size->height > kMaxRecognitionSide) {
    return err(std::string(kPrefix) + "picture too large for text recognition (" +
               std::to_string(size->width) + "×" + std::to_string(size->height) +
               " pixels; at most " + std::to_string(kMaxRecognitionSide) + " on each side)");
  }
  std::unique_ptr<Pix, PixDeleter> pix(pixReadMemPng(png.data(), png.size()));
  if (!pix) return err(std::string(kPrefix) + "the picture could not be read");

  // Declared after the picture so the engine, which refers to it, goes first.
  tesseract::TessBaseAPI api;
  if (api.Init(tessdata_dir.empty() ? nullptr : tessdata_dir.c_str(), "eng",
               tesseract::OEM_DEFAULT) != 0) {
    return err(std::string(kPrefix) +
               "could not load the English text-recognition data (eng.traineddata; the "
               "tesseract-ocr-eng package provides it)");
  }
  api.SetPageSegMode(tesseract::PSM_AUTO);
  // Tesseract's networks run OpenMP teams of a fixed size, whose threads spin while they wait
  // for each other: on a busy machine a small region then takes tens of seconds instead of a
  // tenth of one. Dynamic teams are sized to the processors the load leaves free. The setting
  // belongs to the calling thread, so every call makes it.
  omp_set_dynamic(1);
  // A transparent background is blended over white here, so dark text on it stays readable.
  api.SetImage(pix.get());
  if (api.Recognize(nullptr) != 0) {
    api.End();
    return err(std::string(kPrefix) + "text recognition did not complete");
  }
  std::vector<std::string> lines;
  std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
  if (it) {
    do {
      if (it->Empty(tesseract::RIL_TEXTLINE)) continue;
      std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
      if (text) lines.emplace_back(text.get());
    } while (it->Next(tesseract::RIL_TEXTLINE));
  }
  it.reset();
  api.End();
  return join_recognized_lines(lines);
}

}  // namespace pel::ocr
