#pragma once
// The order in which a reader takes in the pieces of text found on a picture. Pure geometry; no
// library and no I/O.
//
// The recogniser finds runs of text but returns them in an order of its own: buttons side by side
// came back as "Install Remove Details Open folder Retry", and two columns of text row by row
// across both, cutting every sentence in two. A translator shows the lines in the order it gets
// them, so they are put in order here, by cutting the picture along the empty bands between
// pieces: a column is read to its end before the next one starts, a row of buttons from left to
// right, rows of a form one after the other.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pel::ocr {

struct TextPiece {
  // Bounding box in pixels; right and bottom are exclusive.
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
  std::string text;
};

// Indices into `pieces` in reading order; each index appears once.
std::vector<std::size_t> reading_order(const std::vector<TextPiece>& pieces);

// Where a reader sees a new paragraph among the pieces in `order` (as reading_order gives it):
// true at position i when order[i] stands below the piece before it, in the same column, with an
// empty band between them far wider than the picture's usual line spacing (a heading above the
// text it heads, the space between two paragraphs). The recogniser reads screen pictures as
// sparse text, which reports every line as a block of its own, so its blocks cannot tell this.
// Position 0 is false.
std::vector<bool> paragraph_starts(const std::vector<TextPiece>& pieces,
                                   const std::vector<std::size_t>& order);

// One recognised word of a line.
struct Word {
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
  std::string text;
};

// Where the top of the text points in the picture: kRight for a page turned a quarter turn
// clockwise (its lines read top to bottom), kLeft for one turned anticlockwise.
enum class TextUp { kUp, kRight, kDown, kLeft };

// The word's box as it stands on the upright page, for a picture of width × height pixels whose
// text points `up`: the order of lines and words, and the gaps between them, are judged there.
Word upright_box(Word word, TextUp up, std::int32_t width, std::int32_t height);

// Cuts a recognised line into pieces where its words lie far apart (further than a column gutter
// is narrow: twice the line's height), joining the words of each piece with one space. The page
// layout of the recogniser sometimes takes a sidebar entry and the list row beside it, or two
// columns' lines, for one line.
std::vector<TextPiece> split_line(const std::vector<Word>& words);

}  // namespace pel::ocr
