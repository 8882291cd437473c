// WebP through libwebp; an animation gives its first frame, composed on its canvas.

#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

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

struct DemuxDeleter {
  void operator()(WebPDemuxer* demux) const { WebPDemuxDelete(demux); }
};

std::uint32_t le32_at(Bytes b, std::size_t at) {
  return std::uint32_t{b[at]} | (std::uint32_t{b[at + 1]} << 8) | (std::uint32_t{b[at + 2]} << 16) |
         (std::uint32_t{b[at + 3]} << 24);
}

// The payload of the lossy key frame of a still picture ("VP8 " at the top level of the RIFF
// container, after a "VP8X" header or not); nothing for lossless pictures and animations.
std::optional<Bytes> lossy_still_frame(Bytes file) {
  std::size_t at = 12;  // after "RIFF", the size and "WEBP"
  while (at + 8 <= file.size()) {
    const std::uint32_t size = le32_at(file, at + 4);
    const Bytes payload = file.subspan(at + 8, std::min<std::size_t>(size, file.size() - at - 8));
    if (std::memcmp(file.data() + at, "VP8 ", 4) == 0) return payload;
    if (std::memcmp(file.data() + at, "VP8L", 4) == 0 ||
        std::memcmp(file.data() + at, "ANMF", 4) == 0) {
      return std::nullopt;
    }
    at += 8 + std::size_t{size} + (size & 1);
  }
  return std::nullopt;
}

// Whether the frame's first partition can describe that many macroblocks. Every macroblock of a
// key frame codes its luma and chroma prediction modes there with fixed probabilities, which
// costs more than 1.6 bits each however well the coder packs them; one bit each is asked here,
// with room for the bytes the decoder reads past the end. A file that declares a huge picture
// but holds a few hundred bytes fails this before anything is allocated for it.
bool first_partition_covers(Bytes frame, std::uint32_t width, std::uint32_t height) {
  if (frame.size() < 3) return false;
  const std::uint32_t tag =
      std::uint32_t{frame[0]} | (std::uint32_t{frame[1]} << 8) | (std::uint32_t{frame[2]} << 16);
  const std::uint64_t partition_bytes = tag >> 5;
  const std::uint64_t macroblocks = std::uint64_t{(width + 15) / 16} * ((height + 15) / 16);
  return partition_bytes * 8 + 64 >= macroblocks;
}

}  // namespace

Result<RgbaImage> decode_webp(Bytes file) {
  WebPBitstreamFeatures features{};
  const VP8StatusCode status = WebPGetFeatures(file.data(), file.size(), &features);
  if (status != VP8_STATUS_OK) return err(status_reason(status));
  if (features.width <= 0 || features.height <= 0) return err("invalid WebP picture: empty image");
  const auto width = static_cast<std::uint32_t>(features.width);
  const auto height = static_cast<std::uint32_t>(features.height);
  if (!fits_decode_limit(width, height)) return err(too_large_reason(width, height));
  // The container's own check: every chunk it declares is there in full. A cut file fails here
  // instead of after its pixels were allocated.
  {
    const WebPData data{file.data(), file.size()};
    std::unique_ptr<WebPDemuxer, DemuxDeleter> demux(WebPDemux(&data));
    if (!demux) return err("invalid WebP picture: the file is cut short or its chunks are damaged");
  }
  if (const std::optional<Bytes> frame = lossy_still_frame(file);
      frame && !first_partition_covers(*frame, width, height)) {
    return err("invalid WebP picture: " + std::to_string(file.size()) + " bytes cannot hold the " +
               std::to_string(width) + "×" + std::to_string(height) + " pixels it declares");
  }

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
