#include "ocr/ocr_file.h"

#include "ocr/base64.h"
#include "ocr/decoders.h"
#include "ocr/png_encode.h"
#include "ocr/text_recognition.h"

namespace pel::ocr {

Result<std::string> recognize_picture(std::span<const std::uint8_t> file) {
  std::vector<std::uint8_t> png;
  {
    auto picture = decode_picture(file);
    if (!picture) return err("that file is not an image this app can read: " + picture.error());
    const RgbaImage& image = picture.value();
    auto encoded = encode_png(image.pixels, image.width, image.height);
    if (!encoded) return err(encoded.error());
    png = std::move(encoded).value();
  }  // the decoded pixels are freed before the engine runs
  return recognize_text(png);
}

Result<std::string> ocr_file(const std::string& image_base64) {
  auto bytes = decode_base64(image_base64);
  if (!bytes) return err("could not read that picture: " + bytes.error());
  return recognize_picture(bytes.value());
}

}  // namespace pel::ocr
