/*
 * Serves the embedded page table. find_asset maps a request path to a table entry, mime_for_path
 * picks its Content-Type from the extension, and decompress_asset restores the brotli bytes at
 * their recorded size. Lookup is a linear scan with exact matching.
 */
#include "desktop/assets.h"

#include <brotli/decode.h>

#include <array>
#include <utility>

namespace pel::desktop {

const EmbeddedAsset* find_asset(std::span<const EmbeddedAsset> assets, std::string_view path) {
  // The query and fragment are cut first, so "/?x" becomes "/" and then "/index.html".
  path = path.substr(0, path.find_first_of("?#"));
  if (path.empty() || path == "/") path = "/index.html";
  for (const EmbeddedAsset& a : assets) {
    if (a.path == path) return &a;
  }
  return nullptr;
}

std::string_view mime_for_path(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kTypes{{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".wasm", "application/wasm"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".txt", "text/plain; charset=utf-8"},
      {".onnx", "application/octet-stream"},
      {".map", "application/json"},
  }};
  const auto slash = path.rfind('/');
  const auto dot = path.rfind('.');
  // The dot must follow the last slash, so "/a.b/c" has no extension and is sent as octet-stream.
  // "/x.tar.woff2" matches ".woff2", and ".PNG" matches nothing because the comparison is
  // case-sensitive.
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    const std::string_view ext = path.substr(dot);
    for (const auto& [e, type] : kTypes) {
      if (e == ext) return type;
    }
  }
  return "application/octet-stream";
}

Result<std::string> decompress_asset(const EmbeddedAsset& asset) {
  std::string out(asset.raw_size, '\0');
  // Passed in as the buffer's capacity; the decoder overwrites it with the number of bytes it
  // produced.
  std::size_t decoded = asset.raw_size;
  // One spare byte would reveal data beyond the recorded size; the decoder reports that as an
  // error because the output buffer is exactly raw_size long.
  const BrotliDecoderResult r = BrotliDecoderDecompress(asset.compressed_size, asset.data, &decoded,
                                                        reinterpret_cast<uint8_t*>(out.data()));
  if (r != BROTLI_DECODER_RESULT_SUCCESS) {
    return err("embedded asset " + std::string(asset.path) + " is corrupt");
  }
  // This catches a stream shorter than the recorded size, which the decoder reports as a success.
  if (decoded != asset.raw_size) {
    return err("embedded asset " + std::string(asset.path) + " has the wrong size");
  }
  return out;
}

}  // namespace pel::desktop
