// What a window does when its web process ends: the address it loads its page from again, how
// many times it does so, and which GL renderers count as software.

#include "desktop/recovery.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string_view>
#include <vector>

#include "desktop/software_gl.h"

namespace pel::desktop {
namespace {

using namespace std::chrono_literals;

TEST(Recovery, ReloadsThePageWithAMarkItCanRead) {
  struct Case {
    std::string_view page;
    std::string_view uri;
  };
  const Case cases[] = {
      {"index.html", "pelundra://localhost/index.html?reloaded"},
      {"ocr.html#monitor=0,0,1920,1080",
       "pelundra://localhost/ocr.html?reloaded#monitor=0,0,1920,1080"},
      {"quick.html?from=tray", "pelundra://localhost/quick.html?from=tray&reloaded"},
  };
  for (const Case& c : cases) EXPECT_EQ(reloaded_page_uri(c.page), c.uri) << c.page;
}

TEST(Recovery, APageThatKeepsEndingIsNotReloadedForEver) {
  struct Step {
    std::chrono::seconds at;
    bool reloaded;
  };
  // Three reloads within any minute; the fourth waits until the first is a minute old.
  const std::vector<Step> steps = {
      {0s, true},  {1s, true},  {2s, true},  {3s, false},  {59s, false},
      {60s, true}, {61s, true}, {62s, true}, {63s, false}, {200s, true},
  };
  ReloadBudget budget;
  const auto start = ReloadBudget::Clock::time_point{} + 1000s;
  for (const Step& s : steps) {
    EXPECT_EQ(budget.allow(start + s.at), s.reloaded) << "at " << s.at.count() << " s";
  }
}

TEST(SoftwareGl, TellsCpuRasterisersFromGpuDrivers) {
  struct Case {
    std::string_view renderer;
    bool software;
  };
  const Case cases[] = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
      {"softpipe", true},
      {"Software Rasterizer", true},
      {"Mesa X11 swrast", true},
      {"SwiftShader Device (LLVM 10.0.0)", true},
      {"LLVMPIPE", true},
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
      {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-18-amd64)", false},
      {"NVIDIA GeForce GTX 1650/PCIe/SSE2", false},
      {"virgl (Mesa Intel(R) Xe Graphics)", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_software_renderer(c.renderer), c.software) << c.renderer;
}

}  // namespace
}  // namespace pel::desktop
