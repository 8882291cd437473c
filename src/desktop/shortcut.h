#pragma once
// Accelerator names ("Control+Shift+T") in the form GTK parses
// ("<Control><Shift>T").

#include <string>
#include <string_view>

#include "util/result.h"

namespace pel::desktop {

Result<std::string> to_gtk_accelerator(std::string_view accelerator);

}  // namespace pel::desktop
