#pragma once
// Turning a photo upright. Cameras and phones store the sensor's pixels as they were taken and
// record in the picture's EXIF data how the camera was held; viewers turn the picture by it, and
// so must the text recognition, which reads only upright lines. Pure byte and pixel work.

#include <cstdint>
#include <optional>
#include <span>

#include "ocr/image.h"

namespace pel::ocr {

// The EXIF (TIFF) orientation values: where the stored first row and first column belong when
// the picture is shown upright.
enum class Orientation : std::uint8_t {
  kTopLeft = 1,      // upright as stored
  kTopRight = 2,     // mirrored left to right
  kBottomRight = 3,  // upside down
  kBottomLeft = 4,   // mirrored top to bottom
  kLeftTop = 5,      // mirrored along the main diagonal
  kRightTop = 6,     // shown after a quarter turn clockwise (a phone held upright)
  kRightBottom = 7,  // mirrored along the other diagonal
  kLeftBottom = 8,   // shown after a quarter turn anticlockwise
};

// The orientation an EXIF block records: `exif` starts at the block's TIFF header (the bytes
// after "Exif\0\0" in a JPEG's APP1 segment). Upright when the block is damaged, has no
// orientation in its first directory, or records a value outside 1 to 8.
Orientation exif_orientation(std::span<const std::uint8_t> exif);

// The orientation of a JPEG APP1 segment's payload, when the segment is an EXIF one (APP1 also
// carries XMP and others).
std::optional<Orientation> jpeg_app1_orientation(std::span<const std::uint8_t> app1);

// Turns the picture upright by its orientation. A quarter turn needs a second buffer; when memory
// for it is short, returns false and leaves the picture as it was.
bool turn_upright(RgbaImage& image, Orientation orientation) noexcept;

}  // namespace pel::ocr
