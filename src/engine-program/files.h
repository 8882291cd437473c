#pragma once
// The request files: the input text the application wrote, and the output the engine writes.

#include <string>
#include <string_view>

#include "util/result.h"

namespace pel::engine_program {

// The whole file as UTF-8 text; anything else is refused.
Result<std::string> read_input_text(const std::string& path);

// Writes the output in place of any earlier content. The file is private to the user (0600) and
// a symbolic link planted at the path is not followed.
Status write_output_file(const std::string& path, std::string_view bytes);

}  // namespace pel::engine_program
