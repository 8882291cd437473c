// GIF through giflib. Only the first image record is decoded (an animation's later frames are
// never read), drawn at its offset on a transparent canvas of the logical screen size.

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "ocr/decoders.h"

namespace pel::ocr {
namespace {

// The in-memory file and the cursor that read_bytes advances through it.
struct GifSource {
  Bytes file;
  std::size_t pos = 0;
};

// giflib's read callback. It copies up to length bytes from the cursor, fewer at the end of the
// file, and returns how many it copied so giflib can see a short read. A non-positive length
// copies nothing.
int read_bytes(GifFileType* gif, GifByteType* out, int length) {
  auto* src = static_cast<GifSource*>(gif->UserData);
  const std::size_t wanted = length > 0 ? static_cast<std::size_t>(length) : 0;
  const std::size_t n = std::min(wanted, src->file.size() - src->pos);
  std::memcpy(out, src->file.data() + src->pos, n);
  src->pos += n;
  return static_cast<int>(n);
}

// Deleter for the unique_ptr, so the giflib handle is closed on every return path. The close
// status is discarded.
struct GifCloser {
  void operator()(GifFileType* gif) const {
    int ignored = 0;
    DGifCloseFile(gif, &ignored);
  }
};

// GifErrorString may give no text for a code, and the null check falls back to a generic message.
std::string gif_reason(int code) {
  const char* text = GifErrorString(code);
  return std::string("invalid GIF picture: ") + (text != nullptr ? text : "unknown error");
}

}  // namespace

Result<RgbaImage> decode_gif(Bytes file) {
  GifSource src{file};
  int open_error = 0;
  // src is declared before gif, so it is destroyed after the handle closes and outlives every read
  // callback.
  std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&src, read_bytes, &open_error));
  if (!gif) return err(gif_reason(open_error));

  // Holds the transparent index from the last graphics control extension before the image. Without
  // one, every index is drawn.
  int transparent = NO_TRANSPARENT_COLOR;
  for (;;) {
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    // Skips extension records until the first image descriptor. A terminator reached first means
    // the file has no image.
    if (DGifGetRecordType(gif.get(), &record) == GIF_ERROR) return err(gif_reason(gif->Error));
    if (record == TERMINATE_RECORD_TYPE) return err("invalid GIF picture: it holds no image");
    if (record == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif.get(), &code, &block) == GIF_ERROR) {
        return err(gif_reason(gif->Error));
      }
      // block[0] is the sub-block's length, and a graphics control block needs four bytes to be
      // parsed.
      if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4) {
        GraphicsControlBlock gcb{};
        if (DGifExtensionToGCB(block[0], block + 1, &gcb) == GIF_OK) {
          transparent = gcb.TransparentColor;
        }
      }
      // The remaining sub-blocks must be read through before giflib can return the next record.
      while (block != nullptr) {
        if (DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR) {
          return err(gif_reason(gif->Error));
        }
      }
      continue;
    }
    if (record == IMAGE_DESC_RECORD_TYPE) break;
  }

  if (DGifGetImageDesc(gif.get()) == GIF_ERROR) return err(gif_reason(gif->Error));
  const GifImageDesc& desc = gif->Image;
  if (desc.Width <= 0 || desc.Height <= 0) return err("invalid GIF picture: empty image");
  // A screen of 0 × 0 occurs in the wild; the image itself then sets the size.
  std::uint32_t width = static_cast<std::uint32_t>(gif->SWidth);
  std::uint32_t height = static_cast<std::uint32_t>(gif->SHeight);
  // For example, an image at Left 10 that is 100 wide on a 0-wide screen gets a canvas 110 wide.
  if (width == 0 || height == 0) {
    width = static_cast<std::uint32_t>(desc.Left + desc.Width);
    height = static_cast<std::uint32_t>(desc.Top + desc.Height);
  }
  if (!fits_decode_limit(width, height)) return err(too_large_reason(width, height));
  // A local colour table takes precedence over the global one.
  const ColorMapObject* colors = desc.ColorMap != nullptr ? desc.ColorMap : gif->SColorMap;
  if (colors == nullptr) return err("invalid GIF picture: no colour table");

  RgbaImage image;
  std::vector<GifPixelType> line;
  // Holds one row of colour indexes, reused for every row.
  try {
    line.resize(static_cast<std::size_t>(desc.Width));
  } catch (const std::bad_alloc&) {
    return err("out of memory while decoding the GIF picture");
  }
  if (!allocate_pixels(image, width, height)) {
    return err("out of memory while decoding the GIF picture");
  }

  // Places one decoded row at its offset, clipped to the canvas. Transparent indexes and indexes
  // past the table leave the pixel as allocated.
  auto put_row = [&](int row) {
    const long y = static_cast<long>(desc.Top) + row;
    if (y < 0 || y >= static_cast<long>(height)) return;
    std::uint8_t* out = image.pixels.data() + static_cast<std::size_t>(y) * width * 4;
    for (int i = 0; i < desc.Width; ++i) {
      const long x = static_cast<long>(desc.Left) + i;
      if (x < 0 || x >= static_cast<long>(width)) continue;
      const int index = line[static_cast<std::size_t>(i)];
      if (index == transparent || index >= colors->ColorCount) continue;
      const GifColorType& c = colors->Colors[index];
      std::uint8_t* px = out + static_cast<std::size_t>(x) * 4;
      px[0] = c.Red;
      px[1] = c.Green;
      px[2] = c.Blue;
      px[3] = 255;
    }
  };

  // Interlaced rows arrive in four passes: rows 0, 8, 16…, then 4, 12…, then 2, 6, 10…, then every
  // odd row. Each line is placed at its true row. For a 5-row image the order is 0, 4, 2, 1, 3.
  if (desc.Interlace) {
    static constexpr int kStart[] = {0, 4, 2, 1};
    static constexpr int kStep[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
      for (int row = kStart[pass]; row < desc.Height; row += kStep[pass]) {
        if (DGifGetLine(gif.get(), line.data(), desc.Width) == GIF_ERROR) {
          return err(gif_reason(gif->Error));
        }
        put_row(row);
      }
    }
  } else {
    // Rows arrive top to bottom, one call per row.
    for (int row = 0; row < desc.Height; ++row) {
      if (DGifGetLine(gif.get(), line.data(), desc.Width) == GIF_ERROR) {
        return err(gif_reason(gif->Error));
      }
      put_row(row);
    }
  }
  return image;
}

}  // namespace pel::ocr
