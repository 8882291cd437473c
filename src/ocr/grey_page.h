#pragma once
// The picture as the text recogniser gets it: one grey channel in which text is dark on light
// ground, enlarged when small. Pure pixel work; no library and no I/O.
//
// Tesseract reads small interface text poorly at its native size, and its page layout takes light
// text in a dark box (a button, a title bar, a dark theme) for a picture and drops it. Both are
// mended here, before the engine sees the picture.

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

// Turns light text on dark boxes into dark text on light ground: every box that is mostly dark,
// nearly fills its bounding rectangle and holds lighter marks is inverted and stretched so its
// ground becomes white. Text that already is dark on light is left alone. Returns the number of
// boxes changed.
std::size_t darken_light_text(GreyImage& image);

// grey_over_white, darken_light_text, then enlarge by upscale_factor. Takes the colour picture
// so it can free it as soon as the grey one exists.
GreyImage prepare_for_recognition(RgbaImage image);

}  // namespace pel::ocr
