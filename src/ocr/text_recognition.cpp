#include "ocr/text_recognition.h"

#include <leptonica/allheaders.h>
#include <omp.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "ocr/decoders.h"
#include "ocr/grey_page.h"
#include "ocr/reading_order.h"
#include "os/utf8.h"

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

// The thread rule: a recognition runs on the thread that asked for it and on no other. Tesseract
// opens OpenMP teams of up to four threads in its line recogniser; with eight busy processes on
// eight cores a small dialog then took 4.7 to 107 s instead of 0.1 to 0.17 s with one thread,
// because the team members spin waiting for each other. OMP_THREAD_LIMIT would be the
// process-wide switch, but libgomp reads it once when the library is loaded, before main runs.
// A max-active-levels of 0 makes every parallel region the calling thread opens run on that
// thread alone; libgomp keeps this setting per thread, so it is set on each recognising thread,
// before each recognition. Concurrent recognitions run side by side on the blocking pool instead.
void use_one_thread() { omp_set_max_active_levels(0); }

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

// Where the top of the text of the iterator's block points. A page turned a quarter turn
// clockwise comes back as an upright block of text written top to bottom (its lines following
// each other from right to left), the way the engine reads vertical writing; its text's top is
// at the picture's right.
TextUp text_up(const tesseract::ResultIterator& it) {
  tesseract::Orientation orientation = tesseract::ORIENTATION_PAGE_UP;
  tesseract::WritingDirection direction{};
  tesseract::TextlineOrder order{};
  float deskew = 0;
  it.Orientation(&orientation, &direction, &order, &deskew);
  if (orientation == tesseract::ORIENTATION_PAGE_UP &&
      direction == tesseract::WRITING_DIRECTION_TOP_TO_BOTTOM) {
    return TextUp::kRight;
  }
  switch (orientation) {
    case tesseract::ORIENTATION_PAGE_RIGHT:
      return TextUp::kRight;
    case tesseract::ORIENTATION_PAGE_DOWN:
      return TextUp::kDown;
    case tesseract::ORIENTATION_PAGE_LEFT:
      return TextUp::kLeft;
    case tesseract::ORIENTATION_PAGE_UP:
      break;
  }
  return TextUp::kUp;
}

}  // namespace

struct TextRecognizer::Engine {
  tesseract::TessBaseAPI api;
  std::string tessdata_dir;
  EngineThreads threads = EngineThreads::kOne;
};

TextRecognizer::TextRecognizer(std::unique_ptr<Engine> engine) : engine_(std::move(engine)) {}

TextRecognizer::~TextRecognizer() {
  if (engine_) engine_->api.End();
}

const std::string& TextRecognizer::tessdata_dir() const { return engine_->tessdata_dir; }

Result<std::unique_ptr<TextRecognizer>> TextRecognizer::create(const std::string& tessdata_dir,
                                                               EngineThreads threads) {
  silence_engine_output();
  auto engine = std::make_unique<Engine>();
  engine->tessdata_dir = tessdata_dir;
  engine->threads = threads;
  if (engine->api.Init(tessdata_dir.empty() ? nullptr : tessdata_dir.c_str(), "eng",
                       tesseract::OEM_DEFAULT) != 0) {
    return err(std::string(kPrefix) +
               "could not load the English text-recognition data (eng.traineddata; the "
               "tesseract-ocr-eng package provides it)");
  }
  return std::unique_ptr<TextRecognizer>(new TextRecognizer(std::move(engine)));
}

Result<std::string> TextRecognizer::recognize(std::span<const std::uint8_t> png,
                                              const std::atomic<bool>* stop) {
  const auto size = png_size(png);
  if (!size) return err(std::string(kPrefix) + "the picture is not a PNG file");
  if (size->width > kMaxRecognitionSide || size->height > kMaxRecognitionSide) {
    return err(std::string(kPrefix) + "picture too large for text recognition (" +
               std::to_string(size->width) + "×" + std::to_string(size->height) +
               " pixels; at most " + std::to_string(kMaxRecognitionSide) + " on each side)");
  }
  auto decoded = decode_png(png);
  if (!decoded) {
    return err(std::string(kPrefix) + "the picture could not be read: " + decoded.error());
  }
  const PreparedPage prepared = prepare_for_recognition(std::move(decoded).value());

  if (engine_->threads == EngineThreads::kOne) use_one_thread();
  tesseract::TessBaseAPI& api = engine_->api;
  // Tesseract asks this between words whether to go on; a stopped run ends within a word.
  tesseract::ETEXT_DESC monitor;
  monitor.cancel = [](void* flag, int) {
    return flag != nullptr && static_cast<const std::atomic<bool>*>(flag)->load();
  };
  monitor.cancel_this = const_cast<std::atomic<bool>*>(stop);
  auto stopped = [stop] { return stop != nullptr && stop->load(); };
  struct Reading {
    std::string text;
    double score = 0;  // characters read, each weighed by the engine's confidence in its word
    const GreyImage* page = nullptr;  // what was read, and how
    tesseract::PageSegMode mode = tesseract::PSM_AUTO;
    bool turned = false;  // the engine found text that does not stand upright
  };
  auto read_page = [&](const GreyImage& page,
                       tesseract::PageSegMode mode) -> std::optional<Reading> {
    // A stopped run reads no further page (a photograph is read more than once).
    if (stopped()) return std::nullopt;
    api.SetPageSegMode(mode);
    api.SetImage(page.pixels.data(), static_cast<int>(page.width), static_cast<int>(page.height), 1,
                 static_cast<int>(page.width));
    std::vector<TextPiece> pieces;
    double score = 0;
    bool turned = false;
    const auto width = static_cast<std::int32_t>(page.width);
    const auto height = static_cast<std::int32_t>(page.height);
    const bool recognized = api.Recognize(&monitor) == 0 && !stopped();
    if (recognized) {
      std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
      if (it) {
        std::vector<Word> line;
        auto end_line = [&] {
          for (TextPiece& piece : split_line(line)) pieces.push_back(std::move(piece));
          line.clear();
        };
        do {
          if (it->Empty(tesseract::RIL_WORD)) continue;
          if (it->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) end_line();
          Word word;
          it->BoundingBox(tesseract::RIL_WORD, &word.left, &word.top, &word.right, &word.bottom);
          std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_WORD));
          if (text) word.text = text.get();
          score +=
              static_cast<double>(word.text.size()) * it->Confidence(tesseract::RIL_WORD) / 100;
          // The engine reads the lines of a turned page turned, but gives their places in the
          // picture as it stands; they are ordered as they stand on the upright page.
          const TextUp up = text_up(*it);
          turned = turned || up != TextUp::kUp;
          line.push_back(upright_box(std::move(word), up, width, height));
        } while (it->Next(tesseract::RIL_WORD));
        end_line();
      }
    }
    // Forget this picture and its results, so the next call starts as a fresh engine would.
    api.Clear();
    api.ClearAdaptiveClassifier();
    if (!recognized) return std::nullopt;
    const std::vector<std::size_t> order = reading_order(pieces);
    const std::vector<bool> starts = paragraph_starts(pieces, order);
    std::vector<std::string> lines;
    for (std::size_t i : order) lines.push_back(std::move(pieces[i].text));
    return Reading{join_recognized_lines(lines, starts), score, &page, mode, turned};
  };
  // Screen pictures are read as sparse text, each run of text found on its own, and put in
  // reading order afterwards: the page layout analysis merges a sidebar entry and the list row
  // beside it into one line and misreads both (error rates with the reading order applied:
  // 0.009 sparse, 0.040 with the automatic layout; a file manager window 0 against 0.085). On
  // a photograph sparse text takes the texture around a sign for letters (a street sign: 0.322
  // against 0.011), so photographs get the automatic layout. Each falls back on the other mode
  // when it finds nothing: sparse text finds nothing inside a dark frame around the whole
  // picture (a screen region picked with the dark screen around a window).
  std::optional<Reading> reading;
  GreyImage evened;
  if (!prepared.photo) {
    reading = read_page(prepared.grey, tesseract::PSM_SPARSE_TEXT);
    if (reading && reading->text.empty()) reading = read_page(prepared.grey, tesseract::PSM_AUTO);
  } else {
    // A photograph is read as it is and with its light evened out, and the reading with more
    // confidently read characters is kept: evening out rescues a screen photographed with its
    // glare and dark frame (error rate 0.77 as it is) but loses light letters on a dark board,
    // which the engine reads well as they are.
    reading = read_page(prepared.grey, tesseract::PSM_AUTO);
    evened = threshold_locally(prepared.grey);
    std::optional<Reading> even = read_page(evened, tesseract::PSM_AUTO);
    if (even && (!reading || even->score > reading->score)) reading = std::move(even);
    if (reading && reading->text.empty()) {
      reading = read_page(prepared.grey, tesseract::PSM_SPARSE_TEXT);
    }
  }
  // A page turned a quarter turn comes back as vertical writing: turned clockwise, its lines
  // are read well and put in upright order above; turned anticlockwise, its letters stand on
  // their heads and are misread. The engine's orientation detection turns the page upright
  // first, but on every picture it nearly doubled the benchmark's time per picture, so it runs
  // only for a reading that found turned text, and the reading with more confidently read
  // characters is kept.
  if (reading && reading->turned) {
    const tesseract::PageSegMode detecting = reading->mode == tesseract::PSM_SPARSE_TEXT
                                                 ? tesseract::PSM_SPARSE_TEXT_OSD
                                                 : tesseract::PSM_AUTO_OSD;
    std::optional<Reading> upright = read_page(*reading->page, detecting);
    if (upright && upright->score > reading->score) reading = std::move(upright);
  }
  if (stopped()) return err(std::string(kRecognitionStopped));
  if (!reading) return err(std::string(kPrefix) + "text recognition did not complete");
  return std::move(reading->text);
}

std::string join_recognized_lines(const std::vector<std::string>& lines,
                                  const std::vector<bool>& paragraph_starts) {
  std::string out;
  bool first = true;
  bool new_paragraph = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (i < paragraph_starts.size() && paragraph_starts[i]) new_paragraph = true;
    std::size_t end = line.size();
    while (end > 0 && (line[end - 1] == '\n' || line[end - 1] == '\r')) --end;
    const std::string_view text(line.data(), end);
    // The engine reports lines it reads as nothing but spaces; they are no text.
    if (os::trim_unicode_space(text).empty()) continue;
    if (!first) out += new_paragraph ? "\n\n" : "\n";
    out += text;
    first = false;
    new_paragraph = false;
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

Result<std::string> recognize_text(std::span<const std::uint8_t> png,
                                   const std::atomic<bool>* stop) {
  const char* prefix = std::getenv("TESSDATA_PREFIX");
  const std::string dir =
      find_tessdata_dir(prefix != nullptr ? std::optional<std::string_view>(prefix) : std::nullopt,
                        [](const std::string& path) {
                          std::error_code ec;
                          return std::filesystem::is_regular_file(path, ec);
                        });
  return recognize_text(png, dir, stop);
}

Result<std::string> recognize_text(std::span<const std::uint8_t> png,
                                   const std::string& tessdata_dir, const std::atomic<bool>* stop) {
  // Made on the thread's first recognition and freed when the thread ends (the blocking pool
  // ends idle threads). A failed set-up is not kept, so installed data is found on the next call.
  thread_local std::unique_ptr<TextRecognizer> engine;
  if (!engine || engine->tessdata_dir() != tessdata_dir) {
    engine.reset();
    auto made = TextRecognizer::create(tessdata_dir);
    if (!made) return err(made.error());
    engine = std::move(made).value();
  }
  return engine->recognize(png, stop);
}

}  // namespace pel::ocr
