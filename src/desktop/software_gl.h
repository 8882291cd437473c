#pragma once
// Whether the GL the web views would draw with is a software rasteriser (no GPU: a virtual
// machine, a remote desktop, a bare X server). The renderer names are Mesa's and Google's
// CPU drivers; a GPU driver's name never holds them.

#include <string_view>

namespace pel::desktop {

// True for a GL renderer string of a CPU-only driver ("llvmpipe (LLVM 15.0.6, 256 bits)",
// "softpipe", "Software Rasterizer", SwiftShader), compared without regard to case.
bool is_software_renderer(std::string_view renderer);

}  // namespace pel::desktop
