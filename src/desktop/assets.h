#pragma once
// Serving the embedded pages: lookup by request path, MIME type, brotli decompression.

#include <span>
#include <string>
#include <string_view>

#include "desktop/config.h"
#include "util/result.h"

namespace pel::desktop {

// The table entry for a request path ("/index.html?x#y" looks up "/index.html"; "/" is
// "/index.html"). Null when the path is not in the table.
const EmbeddedAsset* find_asset(std::span<const EmbeddedAsset> assets, std::string_view path);

// The Content-Type sent for a served path, by its extension.
std::string_view mime_for_path(std::string_view path);

// The asset's original bytes. Corrupt data, or a result of another size than recorded, is an
// error: a page is never served short.
Result<std::string> decompress_asset(const EmbeddedAsset& asset);

}  // namespace pel::desktop
