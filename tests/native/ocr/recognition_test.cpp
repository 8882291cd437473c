#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "ocr/base64.h"
#include "ocr/ocr_file.h"
#include "ocr/png_encode.h"
#include "ocr/text_recognition.h"
#include "test_support.h"

namespace pel::ocr {
namespace {

using test::lower;
using test::read_fixture;

constexpr const char* kNotAnImage = "that file is not an image this app can read: ";

bool starts_with(const std::string& text, std::string_view prefix) {
  return text.rfind(prefix, 0) == 0;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

int process_threads() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("Threads:", 0) == 0) return std::atoi(line.c_str() + 8);
  }
  return -1;
}

const char* const kEnginePictures[] = {"interface.png",   "two_lines.png", "blank.png",
                                       "transparent.png", "two_lines.gif", "grey16.png"};

TEST(JoinRecognizedLines, DropsLineEndsAndBlankLinesOnly) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{}, ""},
      {{"Hello World\n", "Reading pictures\n\n"}, "Hello World\nReading pictures"},
      {{"\n", "\n\n", "only\r\n"}, "only"},
      // Lines the engine reads as nothing but white space (ASCII or not) are no text ...
      {{"  spaced  \n", " \n", "\t \r\n", "\u00a0\u3000\n", "end\n"}, "  spaced  \nend"},
      {{" ", "  "}, ""},
      // ... while spaces around words and other invisible characters stay as they are.
      {{" word \n", "\u200b\n"}, " word \n\u200b"},
  };
  for (const auto& [lines, joined] : cases) EXPECT_EQ(join_recognized_lines(lines), joined);

  // A paragraph's first line comes after an empty line; a mark on a line that is dropped passes
  // to the next one kept, and the first line kept never starts with one.
  EXPECT_EQ(join_recognized_lines({"Title", "One", "two.", "Next"}, {false, true, false, true}),
            "Title\n\nOne\ntwo.\n\nNext");
  EXPECT_EQ(join_recognized_lines({"Title", " ", "Text"}, {false, true, false}), "Title\n\nText");
  EXPECT_EQ(join_recognized_lines({" ", "Text", "more"}, {false, true, false}), "Text\nmore");
}

TEST(FindTessdataDir, PrefersAUsablePrefixThenDebianFolders) {
  const std::set<std::string> files = {
      "/opt/td/eng.traineddata",
      "/usr/share/tesseract-ocr/5/tessdata/eng.traineddata",
  };
  auto exists = [&](const std::string& p) { return files.count(p) > 0; };
  EXPECT_EQ(find_tessdata_dir("/opt/td/", exists), "/opt/td");
  EXPECT_EQ(find_tessdata_dir("/empty", exists), "/usr/share/tesseract-ocr/5/tessdata");
  EXPECT_EQ(find_tessdata_dir(std::nullopt, exists), "/usr/share/tesseract-ocr/5/tessdata");
  EXPECT_EQ(find_tessdata_dir("", exists), "/usr/share/tesseract-ocr/5/tessdata");
  const std::set<std::string> old = {"/usr/share/tesseract-ocr/4.00/tessdata/eng.traineddata"};
  EXPECT_EQ(find_tessdata_dir(std::nullopt, [&](const std::string& p) { return old.count(p); }),
            "/usr/share/tesseract-ocr/4.00/tessdata");
  EXPECT_EQ(find_tessdata_dir(std::nullopt, [](const std::string&) { return false; }), "");
}

// Every fixture shows "Hello World" above "Reading pictures".
TEST(OcrFile, RecognisesTheTextOfEachPictureFormat) {
  const char* fixtures[] = {
      "two_lines.png",  "two_lines.jpg",        "two_lines_cmyk.jpg", "two_lines.gif",
      "two_lines.webp", "two_lines.tiff",       "two_lines_v3.bmp",   "two_lines_v5.bmp",
      "grey16.png",     "two_lines_float.tiff", "transparent.png",    "two_lines_framed.png",
  };
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  for (const char* name : fixtures) {
    SCOPED_TRACE(name);
    auto text = ocr_file(encode_base64(read_fixture(name)));
    ASSERT_TRUE(text) << text.error();
    const std::string got = lower(text.value());
    for (const char* word : {"hello", "world", "reading", "pictures"}) {
      EXPECT_NE(got.find(word), std::string::npos) << "missing \"" << word << "\" in " << got;
    }
    // Two lines, joined by one "\n", without the engine's trailing line ends.
    EXPECT_EQ(std::count(got.begin(), got.end(), '\n'), 1) << got;
    EXPECT_NE(got.back(), '\n');
  }
  auto blank = ocr_file(encode_base64(read_fixture("blank.png")));
  ASSERT_TRUE(blank) << blank.error();
  EXPECT_EQ(blank.value(), "");
  // The engine's notes ("Estimating resolution as …") never reach either stream.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// A phone photo stores its pixels as the camera lay and records in EXIF how to turn them; Tesseract
// reads only upright lines, so the picture is turned before it is read.
TEST(OcrFile, ReadsAPhonePhotoLikeItsUprightCopy) {
  auto upright = ocr_file(encode_base64(read_fixture("two_lines_upright.jpg")));
  ASSERT_TRUE(upright) << upright.error();
  ASSERT_EQ(upright.value(), "Hello World\nReading pictures");
  auto photo = ocr_file(encode_base64(read_fixture("two_lines_exif6.jpg")));
  ASSERT_TRUE(photo) << photo.error();
  EXPECT_EQ(photo.value(), upright.value());
}

// A light title on a dark bar, a label of 11 px and white labels on a blue and a green button:
// the small and light-on-dark interface text that Tesseract misses at the picture's own size.
TEST(OcrFile, ReadsSmallInterfaceTextAndLightTextOnColour) {
  auto text = ocr_file(encode_base64(read_fixture("interface.png")));
  ASSERT_TRUE(text) << text.error();
  const std::vector<std::string> lines = lines_of(text.value());
  for (const char* want :
       {"Export settings", "Open folder after export", "Open folder", "Export"}) {
    EXPECT_NE(std::find(lines.begin(), lines.end(), want), lines.end())
        << "no line \"" << want << "\" in:\n"
        << text.value();
  }
  for (const std::string& line : lines) {
    EXPECT_NE(line.find_first_not_of(" \t"), std::string::npos) << "blank line in " << text.value();
  }
}

std::string words_of(const std::string& text) {
  std::string out;
  for (const std::string& line : lines_of(text)) {
    if (line.empty()) continue;
    if (!out.empty()) out += ' ';
    out += line;
  }
  return out;
}

// Buttons side by side, a sidebar beside a list, a form of labels and values, and two columns of
// running text whose lines share their baselines: the lines come back in the order a reader takes
// them in (line breaks aside), each picture read without an error.
TEST(OcrFile, ReturnsTheLinesInReadingOrder) {
  for (const char* name : {"buttons", "window", "dark", "two_columns", "dialog"}) {
    SCOPED_TRACE(name);
    auto text = recognize_picture(test::read_bench_picture(std::string(name) + ".png"));
    ASSERT_TRUE(text) << text.error();
    EXPECT_EQ(words_of(text.value()), words_of(test::read_bench_text(std::string(name) + ".txt")))
        << text.value();
  }
}

// A page turned a quarter turn either way (a screenshot of a turned page, no EXIF mark): the
// recogniser finds the page's orientation and reads its lines turned, and they come back in the
// order of the upright page, not in the order they stand across the turned picture.
TEST(OcrFile, ReadsATurnedPageInTheUprightPagesLineOrder) {
  const std::vector<std::string> upright = {"First line of the page.", "Second line comes next.",
                                            "Third line ends here.", "Fourth and last line."};
  for (const char* name : {"page_turned_cw.png", "page_turned_ccw.png"}) {
    SCOPED_TRACE(name);
    auto text = recognize_picture(read_fixture(name));
    ASSERT_TRUE(text) << text.error();
    std::vector<std::string> lines;
    for (std::string& line : lines_of(text.value())) {
      if (!line.empty()) lines.push_back(line);
    }
    EXPECT_EQ(lines, upright) << text.value();
  }
}

// A fax of three pages (ImageMagick, Group 4, big-endian): every page is read, in order, each
// a paragraph of its own.
TEST(OcrFile, ReadsEveryPageOfAMultiPageTiff) {
  auto text = recognize_picture(read_fixture("pages_msb.tif"));
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(text.value(),
            "The order was sent on Monday.\n\nIt should arrive by Friday.\n\nPlease sign for it "
            "at the door.");
}

// A page of a report: a heading and, far below it, two paragraphs a blank line apart. Each comes
// back as a paragraph of its own (an empty line before it), its wrapped lines kept together, so
// that the pages do not join the heading to the sentence below it.
TEST(OcrFile, KeepsTheHeadingAndEachParagraphApart) {
  auto text = ocr_file(encode_base64(read_fixture("report.png")));
  ASSERT_TRUE(text) << text.error();
  std::vector<std::string> paragraphs;
  for (std::size_t from = 0;;) {
    const std::size_t at = text.value().find("\n\n", from);
    paragraphs.push_back(words_of(text.value().substr(from, at - from)));
    if (at == std::string::npos) break;
    from = at + 2;
  }
  EXPECT_EQ(paragraphs, (std::vector<std::string>{
                            "Quarterly Field Report",
                            "The survey team visited twelve sites along the northern river "
                            "between March and May and took water samples at each of them.",
                            "Most samples were clean, but two sites near the old mill showed "
                            "high levels of iron and need a second visit.",
                        }))
      << text.value();
}

// Photographs: a street sign in perspective and uneven light on a mottled wall, a board turned on
// a noisy ground, and a monitor photographed with its glare and dark frame. The lines of each are
// read in order (the screen's message at least; its button labels may be lost) and the wall adds
// no letters.
TEST(OcrFile, ReadsPhotographsWithoutTakingTheirTextureForText) {
  const std::pair<const char*, std::size_t> cases[] = {
      {"street_sign", 4}, {"sign", 3}, {"screen_photo", 4}};
  for (const auto& [name, must_read] : cases) {
    SCOPED_TRACE(name);
    auto text = recognize_picture(test::read_bench_picture(std::string(name) + ".jpg"));
    ASSERT_TRUE(text) << text.error();
    const std::string got = words_of(text.value());
    const std::string expected = test::read_bench_text(std::string(name) + ".txt");
    const std::vector<std::string> lines = lines_of(expected);
    ASSERT_GE(lines.size(), must_read);
    std::size_t from = 0;
    for (std::size_t i = 0; i < must_read; ++i) {
      const std::string words = lines[i].substr(0, lines[i].find_last_not_of(".") + 1);
      const std::size_t found = got.find(words, from);
      ASSERT_NE(found, std::string::npos) << "\"" << words << "\" not in order in: " << got;
      from = found + words.size();
    }
    EXPECT_LE(got.size(), words_of(expected).size() + 2) << got;
  }
}

// The engine a thread keeps is cleared after every picture: the same picture reads the same
// whatever the thread recognised before.
TEST(OcrFile, AReusedEngineReadsLikeAFreshOne) {
  std::vector<std::string> fresh;
  for (const char* name : kEnginePictures) {
    std::string result;
    std::thread([&] {  // a new thread makes a new engine
      auto text = recognize_picture(read_fixture(name));
      result = text ? text.value() : "error: " + text.error();
    })
        .join();
    fresh.push_back(result);
  }
  std::vector<std::string> forward, backward;
  std::thread([&] {
    const std::size_t n = std::size(kEnginePictures);
    for (std::size_t i = 0; i < n; ++i) {
      auto text = recognize_picture(read_fixture(kEnginePictures[i]));
      forward.push_back(text ? text.value() : "error: " + text.error());
    }
    for (std::size_t i = n; i-- > 0;) {
      auto text = recognize_picture(read_fixture(kEnginePictures[i]));
      backward.insert(backward.begin(), text ? text.value() : "error: " + text.error());
    }
  }).join();
  EXPECT_EQ(forward, fresh);
  EXPECT_EQ(backward, fresh);
  EXPECT_NE(lower(fresh[1]).find("pictures"), std::string::npos) << fresh[1];
}

// Tesseract's OpenMP teams would add worker threads to the process; a recognition uses the
// thread that asked for it and no other.
TEST(OcrFile, RecognisesOnTheCallingThreadAlone) {
  int before = 0, after = 0;
  std::string first;
  std::thread([&] {
    before = process_threads();
    for (const char* name : kEnginePictures) {
      auto text = recognize_picture(read_fixture(name));
      if (first.empty() && text) first = text.value();
    }
    after = process_threads();
  }).join();
  EXPECT_FALSE(first.empty());
  EXPECT_GT(before, 0);
  EXPECT_EQ(after, before);
}

// Two-frame animations: the first frame holds the usual lines, the second "Second frame".
TEST(OcrFile, ReadsOnlyTheFirstFrameOfAnAnimation) {
  for (const char* name : {"animated.gif", "animated.webp"}) {
    auto text = ocr_file(encode_base64(read_fixture(name)));
    ASSERT_TRUE(text) << name << ": " << text.error();
    const std::string got = lower(text.value());
    EXPECT_NE(got.find("hello"), std::string::npos) << name << ": " << got;
    EXPECT_EQ(got.find("second"), std::string::npos) << name << ": " << got;
  }
}

TEST(OcrFile, RecognisesConcurrentlyWithoutSharingState) {
  const std::string png = encode_base64(read_fixture("two_lines.png"));
  const std::string gif = encode_base64(read_fixture("two_lines.gif"));
  auto first = ocr_file(png);
  ASSERT_TRUE(first) << first.error();
  std::vector<std::string> results(4);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < results.size(); ++i) {
    threads.emplace_back([&, i] {
      auto text = ocr_file(i % 2 == 0 ? png : gif);
      results[i] = text ? text.value() : "error: " + text.error();
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(results[0], first.value());
  EXPECT_EQ(results[2], first.value());
  EXPECT_EQ(results[1], results[3]);
  EXPECT_NE(lower(results[1]).find("pictures"), std::string::npos) << results[1];
}

TEST(OcrFile, NamesWhatWentWrongWithTheFixedPrefixes) {
  auto png = read_fixture("two_lines.png");
  auto truncated = png;
  truncated.resize(png.size() / 2);
  auto oversized = png;
  test::put_be32(oversized, 16, 40000);
  test::put_be32(oversized, 20, 40000);
  test::put_be32(oversized, 29, test::crc32(oversized.data() + 12, 17));
  const std::string_view heic(
      "\0\0\0\x18"
      "ftypheic\0\0\0\0mif1heic",
      24);
  const std::string_view pdf("%PDF-1.7\n%\xe2\xe3\xcf\xd3\n1 0 obj\n");
  auto b64 = [](std::string_view text) {
    return encode_base64(std::vector<std::uint8_t>(text.begin(), text.end()));
  };
  const std::string good = encode_base64(png);

  const std::pair<std::string, std::string_view> cases[] = {
      {good.substr(0, good.size() - 1) + "!", "could not read that picture: "},
      {good.substr(0, good.find_last_not_of('=') + 1) + "A", "could not read that picture: "},
      {"iVBORw0KGgo", "could not read that picture: "},  // padding left out
      {"data:image/png;base64," + good, "could not read that picture: "},
      {encode_base64(truncated), kNotAnImage},
      {encode_base64(oversized), kNotAnImage},
      {b64(heic), kNotAnImage},
      {b64(pdf), kNotAnImage},
      {"", kNotAnImage},
  };
  for (const auto& [input, prefix] : cases) {
    auto text = ocr_file(input, nullptr, [](std::string_view) {});
    ASSERT_FALSE(text) << input.substr(0, 40);
    EXPECT_TRUE(starts_with(text.error(), prefix)) << text.error();
    EXPECT_GT(text.error().size(), prefix.size()) << "no reason after " << prefix;
  }
}

// A picture refused is refused in words for people; the decoder's own reason goes to the log.
TEST(OcrFile, RefusesAPictureInWordsForPeopleAndLogsTheDecodersReason) {
  auto damaged = [](const char* name) {
    auto bytes = read_fixture(name);
    bytes.resize(bytes.size() / 2);  // cut short, as a download that broke off
    return bytes;
  };
  auto oversized = read_fixture("two_lines.png");
  test::put_be32(oversized, 16, 12000);
  test::put_be32(oversized, 20, 12000);
  test::put_be32(oversized, 29, test::crc32(oversized.data() + 12, 17));
  const std::string too_large =
      "this picture is too large to read here: at most 134 megapixels; make it smaller first";
  const struct {
    std::vector<std::uint8_t> file;
    std::string said;
    std::string logged;
  } cases[] = {
      {damaged("two_lines.png"), "this picture is damaged", "invalid PNG picture: "},
      {damaged("two_lines.gif"), "this picture is damaged", "invalid GIF picture: "},
      {damaged("two_lines.webp"), "this picture is damaged", "invalid WebP picture: "},
      {damaged("two_lines.tiff"), "this picture is damaged", "invalid TIFF picture: "},
      {damaged("pages_msb.tif"), "this picture is damaged", "invalid TIFF picture: "},
      {oversized, too_large, "picture of 12000×12000 pixels is too large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.logged);
    std::vector<std::string> log;
    auto text = recognize_picture(c.file, nullptr,
                                  [&](std::string_view reason) { log.emplace_back(reason); });
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error(), kNotAnImage + c.said);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_TRUE(starts_with(log[0], c.logged)) << log[0];
  }
}

TEST(RecognizeText, FailsWithTheRecognitionPrefix) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();

  // Wider than the engine accepts: refused before the engine runs.
  const std::vector<std::uint8_t> wide_pixels(std::size_t{32768} * 4 * 2, 255);
  auto wide = encode_png(wide_pixels, 32768, 2);
  ASSERT_TRUE(wide) << wide.error();
  auto too_wide = recognize_text(wide.value());
  ASSERT_FALSE(too_wide);
  EXPECT_TRUE(starts_with(too_wide.error(), "Vision OCR failed: picture too large"))
      << too_wide.error();

  // Language data missing (an empty folder).
  const auto empty_dir =
      std::filesystem::temp_directory_path() / ("pelundra-ocr-" + std::to_string(::getpid()));
  std::filesystem::create_directories(empty_dir);
  auto no_data = recognize_text(read_fixture("two_lines.png"), empty_dir.string());
  std::filesystem::remove_all(empty_dir);
  ASSERT_FALSE(no_data);
  EXPECT_TRUE(starts_with(no_data.error(), "Vision OCR failed: could not load")) << no_data.error();

  auto not_png = recognize_text(read_fixture("two_lines.jpg"));
  ASSERT_FALSE(not_png);
  EXPECT_TRUE(starts_with(not_png.error(), "Vision OCR failed: ")) << not_png.error();

  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(RecognizeText, FindsTheSystemLanguageData) {
  const std::string dir = find_tessdata_dir(
      std::nullopt, [](const std::string& p) { return std::filesystem::is_regular_file(p); });
  EXPECT_FALSE(dir.empty()) << "no eng.traineddata in a Debian location";
}

}  // namespace
}  // namespace pel::ocr

namespace pel::ocr {
namespace {

TEST(RecognizeText, AStopEndsTheRecognitionAndTheEngineReadsOnAfterwards) {
  const std::vector<std::uint8_t> png = read_fixture("two_lines.png");
  const std::atomic<bool> stop{true};
  Result<std::string> stopped = recognize_text(png, &stop);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error(), kRecognitionStopped);
  // The same thread's engine, stopped in the middle of a picture, reads the next one whole.
  Result<std::string> text = recognize_text(png);
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(lines_of(text.value()), (std::vector<std::string>{"Hello World", "Reading pictures"}));

  // ocr_file checks the flag before it decodes, so a stopped run costs nothing more.
  Result<std::string> file = ocr_file(encode_base64(png), &stop);
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error(), kRecognitionStopped);
}

TEST(FileRecognitions, AStopReachesItsRunWhetherItComesBeforeOrDuringIt) {
  FileRecognitions runs;
  // During: the flag the run holds is set.
  std::shared_ptr<StopFlag> running = runs.begin("a");
  EXPECT_FALSE(*running);
  runs.stop("b");  // another run's stop leaves this one alone
  EXPECT_FALSE(*running);
  runs.stop("a");
  EXPECT_TRUE(*running);
  runs.end("a");

  // Before: the page's stop was handled before the run's task started.
  EXPECT_TRUE(*runs.begin("b"));
  runs.end("b");
  EXPECT_EQ(runs.size(), 0u);

  // Stops for runs that had already ended are not kept without end.
  for (int i = 0; i < 1000; ++i) runs.stop("ended-" + std::to_string(i));
  EXPECT_LE(runs.size(), 64u);
  // A run under way keeps its flag through that clean-up.
  std::shared_ptr<StopFlag> kept = runs.begin("c");
  for (int i = 0; i < 1000; ++i) runs.stop("late-" + std::to_string(i));
  runs.stop("c");
  EXPECT_TRUE(*kept);
}

}  // namespace
}  // namespace pel::ocr
