/*
 * Checks the text-layout helpers reading_order, paragraph_starts, split_line and upright_box
 * against hand-built pixel boxes. Each case builds a layout, runs it through one helper and
 * compares the result with the order, paragraph marks or boxes a person would expect. The at and
 * read helpers turn a corner and a string into a piece, and an index order back into texts, so
 * each expectation reads as words. paragraph_starts expects pieces already in reading order, so
 * its test passes the identity order.
 */
#include "ocr/reading_order.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace pel::ocr {
namespace {

// A piece of text 12 px tall whose box starts at x, y and is 7 px wide per character.
TextPiece at(std::int32_t x, std::int32_t y, std::string text) {
  // For "Home" at (14, 60) the width is 4 × 7 = 28, so the box runs from x 14 to 42 and from y 60
  // to 72.
  const auto width = static_cast<std::int32_t>(text.size()) * 7;
  return {x, y, x + width, y + 12, std::move(text)};
}

std::vector<std::string> read(const std::vector<TextPiece>& pieces) {
  std::vector<std::string> out;
  // reading_order returns indices into pieces, not pieces; mapping them back to texts makes a
  // failing check print words rather than numbers.
  for (std::size_t i : reading_order(pieces)) out.push_back(pieces[i].text);
  return out;
}

// Each layout lists its pieces in the shuffled order a recogniser may report them.
TEST(ReadingOrder, ReadsLayoutsAsAPersonDoes) {
  // pieces holds the recogniser's shuffled order; read holds the texts in the order a person reads
  // them.
  struct Case {
    const char* layout;
    std::vector<TextPiece> pieces;
    std::vector<std::string> read;
  };
  // The tilted-photograph case spells out its boxes because its lines overlap in height (10 to 40
  // and 34 to 60), which the at helper cannot make.
  const Case cases[] = {
      {"buttons side by side",
       {at(190, 20, "Open folder"), at(10, 20, "Install"), at(300, 20, "Retry"),
        at(100, 20, "Remove")},
       {"Install", "Remove", "Open folder", "Retry"}},
      {"two columns of running text, lines sharing their baselines",
       {at(20, 50, "Two devices and five"), at(300, 50, "Six devices and one"),
        at(20, 68, "gigabytes of storage."), at(300, 68, "terabyte to share.")},
       {"Two devices and five", "gigabytes of storage.", "Six devices and one",
        "terabyte to share."}},
      {"a title centred over both columns, buttons below",
       {at(100, 10, "Choose a plan for the whole family"), at(300, 60, "Six devices"),
        at(20, 60, "Two devices"), at(300, 78, "one terabyte."), at(20, 78, "five gigabytes."),
        at(400, 160, "Continue"), at(300, 160, "Cancel")},
       {"Choose a plan for the whole family", "Two devices", "five gigabytes.", "Six devices",
        "one terabyte.", "Cancel", "Continue"}},
      {"a form: labels and values in rows further apart than lines of text",
       {at(200, 50, "12 points"), at(14, 50, "Font size"), at(200, 74, "Solarized dark"),
        at(14, 74, "Colour scheme"), at(14, 98, "Scrollback lines"), at(200, 98, "10000")},
       {"Font size", "12 points", "Colour scheme", "Solarized dark", "Scrollback lines", "10000"}},
      {"a sidebar and a list whose rows do not line up",
       {at(14, 60, "Home"), at(146, 62, "Open folder"), at(14, 84, "Desktop"),
        at(146, 88, "Annual report.pdf"), at(14, 108, "Documents"),
        at(146, 114, "Budget 2024.ods")},
       {"Home", "Desktop", "Documents", "Open folder", "Annual report.pdf", "Budget 2024.ods"}},
      {"two windows side by side, the right one's lines level with the left one's",
       {at(10, 10, "Save changes?"), at(10, 40, "Save before closing?"), at(600, 40, "Install"),
        at(700, 40, "Remove"), at(10, 58, "Changes will be lost."), at(10, 100, "Close anyway")},
       {"Save changes?", "Save before closing?", "Changes will be lost.", "Close anyway", "Install",
        "Remove"}},
      {"lines of a tilted photograph overlapping each other keep the recogniser's order",
       {{20, 10, 300, 40, "PLATFORM 4"}, {20, 34, 300, 60, "Trains to the city centre"}},
       {"PLATFORM 4", "Trains to the city centre"}},
  };
  for (const Case& c : cases) EXPECT_EQ(read(c.pieces), c.read) << c.layout;
  // No pieces give an empty order.
  EXPECT_TRUE(reading_order({}).empty());
}

// Pieces listed in reading order; `starts` marks those a reader sees opening a new paragraph.
TEST(ParagraphStarts, FindsTheBandsWiderThanTheLineSpacing) {
  struct Case {
    const char* layout;
    std::vector<TextPiece> pieces;
    std::vector<bool> starts;
  };
  // In the first case the line tops step by 17, then 32, then 17, so only the 32 px band and the
  // far gap below the heading mark a new paragraph.
  const Case cases[] = {
      {"a heading far above the first line, paragraphs a blank line apart",
       {{100, 106, 655, 149, "Quarterly Field Report"},
        at(100, 1221, "The survey team visited twelve"),
        at(100, 1238, "at each of them."),
        at(100, 1270, "Most samples were clean,"),
        at(100, 1287, "need a second visit.")},
       {false, true, false, true, false}},
      {"evenly spaced lines, one of them short",
       {at(20, 10, "Welcome to the city museum."), at(20, 28, "The galleries are open"),
        at(20, 46, "every day."), at(20, 64, "Tickets at the door.")},
       {false, false, false, false}},
      {"two lines alone, a line's height apart",
       {{12, 17, 180, 38, "Hello World"}, {12, 61, 230, 88, "Reading pictures"}},
       {false, false}},
      {"a line far below another: always a new paragraph",
       {at(20, 10, "Heading"), at(20, 100, "Text far below")},
       {false, true}},
      {"buttons side by side and the next column's top: no band to judge",
       {at(20, 10, "Two devices"), at(20, 28, "five gigabytes."), at(300, 10, "Six devices"),
        at(300, 28, "one terabyte."), at(300, 200, "Cancel"), at(400, 200, "Continue")},
       {false, false, false, false, true, false}},
  };
  for (const Case& c : cases) {
    // The identity order, because each case already lists its pieces in reading order.
    std::vector<std::size_t> order(c.pieces.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    EXPECT_EQ(paragraph_starts(c.pieces, order), c.starts) << c.layout;
  }
  // Empty pieces and order give no marks.
  EXPECT_TRUE(paragraph_starts({}, {}).empty());
}

TEST(SplitLine, CutsWhereWordsLieAColumnGutterApart) {
  // Words 12 px tall; word spacing 4 px, a gutter of 60 px.
  const std::vector<Word> words = {
      {14, 60, 50, 72, "Home"},
      {146, 60, 180, 72, "Open"},
      {184, 60, 230, 72, "folder"},
      {234, 60, 240, 72, ""},  // the engine's empty word adds nothing
  };
  const std::vector<TextPiece> pieces = split_line(words);
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[0].text, "Home");
  EXPECT_EQ(pieces[1].text, "Open folder");
  // The joined piece spans from its first word's left to its last text's right, 146 to 230, so the
  // empty word ending at 240 does not widen it.
  EXPECT_EQ(pieces[1].left, 146);
  EXPECT_EQ(pieces[1].right, 230);
  EXPECT_TRUE(split_line({}).empty());
}

// A word near the top left corner of an upright 100 × 60 page, on the picture of that page as
// it stands turned each way: back on the upright page it is where it was.
TEST(UprightBox, PutsAWordOfATurnedPictureBackOnTheUprightPage) {
  const Word upright{10, 5, 30, 15, "word"};
  // width and height are those of the turned picture, not of the upright page.
  const struct {
    TextUp up;
    Word turned;
    std::int32_t width, height;
  } cases[] = {
      {TextUp::kUp, {10, 5, 30, 15, "word"}, 100, 60},
      {TextUp::kRight, {45, 10, 55, 30, "word"}, 60, 100},  // turned clockwise
      {TextUp::kDown, {70, 45, 90, 55, "word"}, 100, 60},
      {TextUp::kLeft, {5, 70, 15, 90, "word"}, 60, 100},  // turned anticlockwise
  };
  // For kRight the 100 × 60 page becomes 60 × 100, and the upright box (10, 5)–(30, 15) lands at
  // left 60 − 15 = 45, right 60 − 5 = 55, top 10, bottom 30; kDown gives 100 − 30 = 70 to 90 and
  // 60 − 15 = 45 to 55.
  for (const auto& c : cases) {
    const Word back = upright_box(c.turned, c.up, c.width, c.height);
    // Comparing the edges as arrays checks all four in one assertion, and the word's text must
    // pass through unchanged.
    EXPECT_EQ((std::array{back.left, back.top, back.right, back.bottom}),
              (std::array{upright.left, upright.top, upright.right, upright.bottom}))
        << static_cast<int>(c.up);
    EXPECT_EQ(back.text, "word");
  }
}

}  // namespace
}  // namespace pel::ocr
