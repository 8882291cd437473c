#pragma once
// The picture-file side of text recognition: the `ocr_file` command body and the routine that
// turns a picture file into text.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "util/result.h"

namespace pel::ocr {

// Task word of both recognition commands: a body that does not complete is reported as
// "ocr task failed: " + the cause.
inline constexpr std::string_view kOcrTaskWord = "ocr";
inline constexpr std::string_view kOcrFileCommand = "ocr_file";

// Picture file bytes (format judged by signature) to recognised text.
// Errors: "that file is not an image this app can read: …", "png encode failed: …",
// "Vision OCR failed: …".
Result<std::string> recognize_picture(std::span<const std::uint8_t> file);

// `ocr_file` { imageBase64 }: the blocking body. Adds "could not read that picture: …" for
// base64 that is not strict standard base64 with padding.
Result<std::string> ocr_file(const std::string& image_base64);

}  // namespace pel::ocr
