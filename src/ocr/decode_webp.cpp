// WebP through libwebp; an animation gives its first frame, composed on its canvas.

#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>
#include <memory>

#include "ocr/decoders.h"

namespace pel::ocr {
namespace {

std::string status_reason(VP8StatusCode status) {
  const char* what = "unknown error";
  switch (status) {
    case VP8_STATUS_OK:
      what = "no error";
      break;
    case VP8_STATUS_OUT_OF_MEMORY:
      what = "out of memory";
      break;
    case VP8_STATUS_INVALID_PARAM:
      what = "invalid parameter";
      break;
    case VP8_STATUS_BITSTREAM_ERROR:
      what = "bitstream error";
      break;
    case VP8_STATUS_UNSUPPORTED_FEATURE:
      what = "unsupported feature";
      break;
    case VP8_STATUS_SUSPENDED:
      what = "decoding suspended";
      break;
    case VP8_STATUS_USER_ABORT:
      what = "decoding aborted";
      break;
    case VP8_STATUS_NOT_ENOUGH_DATA:
      what = "not enough data (truncated file)";
      break;
  }
  return std::string("invalid WebP picture: ") + what;
}

struct AnimDecoderDeleter {
  void operator()(WebPAnimDecoder* decoder) const { WebPAnimDecoderDelete(decoder); }
};

}  // namespace

Result<RgbaImage> decode_webp(Bytes file) {
  WebPBitstreamFeatures features{};
  const VP8StatusCode status = WebPGetFeatures(file.data(), file.size(), &features);
  if (status != VP8_STATUS_OK) return err(status_reason(status));
  if (features.width <= 0 || features.height <= 0) return err("invalid WebP picture: empty image");
  const auto width = static_cast<std::uint32_t>(features.width);
  const auto height = static_cast<std::uint32_t>(features.height);
  if (!fits_decode_limit(width, height)) return err(too_large_reason(width, height));

  RgbaImage image;
  if (!features.has_animation) {
    if (!allocate_pixels(image, width, height)) {
      return err("out of memory while decoding the WebP picture");
    }
    if (WebPDecodeRGBAInto(file.data(), file.size(), image.pixels.data(), image.pixels.size(),
                           static_cast<int>(width * 4)) == nullptr) {
      return err("invalid WebP picture: the image data could not be decoded");
    }
    return image;
  }

  WebPAnimDecoderOptions options;
  if (!WebPAnimDecoderOptionsInit(&options)) return err("invalid WebP picture: library mismatch");
  options.color_mode = MODE_RGBA;
  options.use_threads = 0;
  const WebPData data{file.data(), file.size()};
  std::unique_ptr<WebPAnimDecoder, AnimDecoderDeleter> decoder(WebPAnimDecoderNew(&data, &options));
  if (!decoder) return err("invalid WebP picture: the animation could not be read");
  WebPAnimInfo info{};
  if (!WebPAnimDecoderGetInfo(decoder.get(), &info) || info.canvas_width != width ||
      info.canvas_height != height) {
    return err("invalid WebP picture: inconsistent animation canvas");
  }
  std::uint8_t* frame = nullptr;
  int timestamp = 0;
  if (!WebPAnimDecoderGetNext(decoder.get(), &frame, &timestamp) || frame == nullptr) {
    return err("invalid WebP picture: the first frame could not be decoded");
  }
  if (!allocate_pixels(image, width, height)) {
    return err("out of memory while decoding the WebP picture");
  }
  std::memcpy(image.pixels.data(), frame, image.pixels.size());
  return image;
}

}  // namespace pel::ocr
