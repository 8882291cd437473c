#pragma once
// The picture as the text recogniser gets it: one grey channel in which text is dark on light
// ground, enlarged when small. Pure pixel work; no library and no I/O.
//
// Tesseract reads small interface text poorly at its native size, its page layout takes light
// text in a dark box (a button, a title bar, a dark theme) for a picture and drops it, and its one
// threshold for the whole picture loses grey text beside dark panels. All three are mended here,
// before the engine sees the picture.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ocr/image.h"

namespace pel::ocr {

struct GreyImage {
  std::vector<std::uint8_t> pixels;  // rows top-down, width bytes per row
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Luminance with the alpha channel composited over white, so a transparent ground reads as paper.
GreyImage grey_over_white(const RgbaImage& image);

// The integer factor a width × height picture is enlarged by (1 = left as it is). See the
// measurements beside the rule in grey_page.cpp.
std::uint32_t upscale_factor(std::uint32_t width, std::uint32_t height);

// Bilinear enlargement by an integer factor of at least 1.
GreyImage enlarge(const GreyImage& image, std::uint32_t factor);

// Evens out the contrast of text against the ground it lies on, so that one threshold suits the
// whole picture: each light ground becomes white with the dark text on it black, and each box of
// light text on dark ground (a button, a bar, a dark theme's window: upright, at least the size of
// a small button, its light marks sitting on it) is inverted the same way. Light fields inside a
// box keep their own ground. Returns the number of boxes inverted.
std::size_t even_out_contrast(GreyImage& image);

// Whether the picture is a photograph rather than a picture of a screen: a screen picture, even
// after lossy compression, is mostly flat areas in which neighbouring pixels are equal; a camera's
// sensor noise leaves few such pairs.
bool looks_like_photo(const GreyImage& image);

// The photograph with its light evened out: each pixel becomes black where it is clearly darker
// than the mean of the square around it (a side of a twelfth of the picture's shorter side, at
// least 31 pixels), else white. Shading across a sign and the glare or dark frame of a
// photographed screen then no longer decide what counts as ink.
GreyImage threshold_locally(const GreyImage& image);

struct PreparedPage {
  GreyImage grey;
  bool photo = false;
};

// grey_over_white, then for a screen picture even_out_contrast and enlarge by upscale_factor.
// A photograph keeps its tones and size: evening out turns its texture and shading into marks
// (a street sign: error rate 0.023 kept, 0.080 evened out), and its text is larger than
// interface text (0.011 at its own size, 0.023 enlarged). Takes the colour picture so it can
// free it as soon as the grey one exists.
PreparedPage prepare_for_recognition(RgbaImage image);

}  // namespace pel::ocr
