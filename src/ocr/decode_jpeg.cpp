// JPEG through libjpeg(-turbo). Its fatal errors end in longjmp, so the decoding frame holds only
// plain data; messages are formatted into a buffer instead of being printed. A photo is turned
// upright by the orientation its EXIF segment records, as every viewer shows it.

#include <cstdio>
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

#include <csetjmp>
#include <cstring>

#include "ocr/decoders.h"
#include "ocr/orientation.h"

namespace pel::ocr {
namespace {

struct JpegErrors {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void on_error(j_common_ptr cinfo) {
  auto* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, errors->message);
  std::longjmp(errors->jump, 1);
}

void on_message(j_common_ptr) {}

enum class Outcome { kOk, kLibraryError, kTooLarge, kNoMemory };

// Adobe writes CMYK JPEGs with inverted samples (255 = no ink); others store ink amounts.
void cmyk_to_rgba(RgbaImage& image, bool inverted) {
  std::uint8_t* p = image.pixels.data();
  const std::size_t count = image.pixels.size() / 4;
  for (std::size_t i = 0; i < count; ++i, p += 4) {
    unsigned c = p[0], m = p[1], y = p[2], k = p[3];
    if (!inverted) {
      c = 255 - c;
      m = 255 - m;
      y = 255 - y;
      k = 255 - k;
    }
    p[0] = static_cast<std::uint8_t>((c * k + 127) / 255);
    p[1] = static_cast<std::uint8_t>((m * k + 127) / 255);
    p[2] = static_cast<std::uint8_t>((y * k + 127) / 255);
    p[3] = 255;
  }
}

// The orientation of the first EXIF segment among the saved APP1 markers.
Orientation marker_orientation(const jpeg_decompress_struct& cinfo) {
  for (jpeg_saved_marker_ptr m = cinfo.marker_list; m != nullptr; m = m->next) {
    if (m->marker != JPEG_APP0 + 1) continue;
    if (auto found = jpeg_app1_orientation({m->data, m->data_length})) return *found;
  }
  return Orientation::kTopLeft;
}

Outcome read_jpeg(Bytes file, JpegErrors* errors, RgbaImage* image, JDIMENSION* width,
                  JDIMENSION* height, Orientation* orientation) {
  jpeg_decompress_struct cinfo;
  cinfo.err = jpeg_std_error(&errors->mgr);
  errors->mgr.error_exit = on_error;
  errors->mgr.output_message = on_message;
  if (setjmp(errors->jump)) {
    jpeg_destroy_decompress(&cinfo);
    return Outcome::kLibraryError;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
  // APP1 segments (EXIF, also XMP) are kept whole; one holds at most 65533 bytes.
  jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
  jpeg_read_header(&cinfo, TRUE);
  *orientation = marker_orientation(cinfo);
  *width = cinfo.image_width;
  *height = cinfo.image_height;
  if (!fits_decode_limit(*width, *height)) {
    jpeg_destroy_decompress(&cinfo);
    return Outcome::kTooLarge;
  }
  // Bounds the library's own working memory (progressive files keep every coefficient).
  cinfo.mem->max_memory_to_use = static_cast<long>(kMaxDecodedBytes);
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
  jpeg_start_decompress(&cinfo);
  if (cinfo.output_components != 4) {
    jpeg_destroy_decompress(&cinfo);
    std::snprintf(errors->message, sizeof errors->message, "unexpected colour layout");
    return Outcome::kLibraryError;
  }
  if (!allocate_pixels(*image, *width, *height)) {
    jpeg_destroy_decompress(&cinfo);
    return Outcome::kNoMemory;
  }
  const std::size_t stride = static_cast<std::size_t>(*width) * 4;
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = image->pixels.data() + cinfo.output_scanline * stride;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  const bool inverted = cinfo.saw_Adobe_marker != 0;
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  if (cmyk) cmyk_to_rgba(*image, inverted);
  return Outcome::kOk;
}

}  // namespace

Result<RgbaImage> decode_jpeg(Bytes file) {
  JpegErrors errors{};
  RgbaImage image;
  JDIMENSION width = 0;
  JDIMENSION height = 0;
  Orientation orientation = Orientation::kTopLeft;
  switch (read_jpeg(file, &errors, &image, &width, &height, &orientation)) {
    case Outcome::kOk:
      if (!turn_upright(image, orientation)) {
        return err("out of memory while turning the JPEG picture upright");
      }
      return image;
    case Outcome::kTooLarge:
      return err(too_large_reason(width, height));
    case Outcome::kNoMemory:
      return err("out of memory while decoding the JPEG picture");
    case Outcome::kLibraryError:
      break;
  }
  return err(std::string("invalid JPEG picture: ") + errors.message);
}

}  // namespace pel::ocr
