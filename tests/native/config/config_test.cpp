// Checks the configuration and page table that are actually linked into the application.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "config/app_config.h"
#include "desktop/access.h"
#include "desktop/assets.h"
#include "desktop/policy.h"

namespace pel::config {
namespace {

// Decompresses every embedded asset and collects its path, then scans three pages for
// root-relative src/href references, each of which must be one of those paths.
TEST(BuiltConfig, EveryAssetDecompressesAndEveryPageReferenceIsServed) {
  const desktop::AppConfig c = generate_context();
  std::set<std::string> paths;
  for (const desktop::EmbeddedAsset& a : c.assets) {
    Result<std::string> body = desktop::decompress_asset(a);
    ASSERT_TRUE(body.ok()) << a.path;
    paths.insert(std::string(a.path));
  }
  // Group 1 captures only values that start with "/". For example, src="/a.js" yields "/a.js",
  // while relative or full-URL references are not matched and so are not checked.
  const std::regex ref(R"#((?:src|href)="(/[^"]*)")#");
  for (const char* page : {"/index.html", "/quick.html", "/ocr.html"}) {
    const desktop::EmbeddedAsset* a = desktop::find_asset(c.assets, page);
    ASSERT_NE(a, nullptr) << page;
    const std::string html = desktop::decompress_asset(*a).value();
    int refs = 0;
    for (std::sregex_iterator it(html.begin(), html.end(), ref), end; it != end; ++it) {
      EXPECT_TRUE(paths.count((*it)[1].str())) << page << " refers to " << (*it)[1].str();
      ++refs;
    }
    // A count of zero means the pattern matched nothing in the page, which would make the loop
    // above pass trivially.
    EXPECT_GT(refs, 0) << page;
  }
}

TEST(BuiltConfig, PolicyIsTheWholeConfiguredTextWithTheScriptDigests) {
  const desktop::AppConfig c = generate_context();
  const std::string script_cdn = "https://cdn.jsdelivr.net";
  // Builds the expected policy text. The digests are appended right after the CDN in script-src,
  // each with its own leading space.
  const auto policy_with = [&](const std::string& digests) {
    return "default-src 'self'; base-uri 'self'; object-src 'none'; script-src 'self' "
           "'unsafe-inline' 'wasm-unsafe-eval' blob: " +
           script_cdn + digests +
           "; worker-src 'self' blob:; style-src 'self' 'unsafe-inline'; img-src 'self' data: "
           "blob: asset: http://asset.localhost; font-src 'self'; connect-src 'self' ipc: "
           "http://ipc.localhost https://packs.pelundra.app https://query.wikidata.org "
           "https://huggingface.co "
           "https://*.hf.co https://cdn-lfs.huggingface.co " +
           script_cdn + "; media-src 'self' blob:";
  };
  // With no digests, script-src ends at the CDN.
  EXPECT_EQ(desktop::build_policy(c.csp, {}), policy_with(""));
  // A normal start lets the pages reach no loopback address and no port of any host: only the
  // automation runs of the tests add their stand-in servers.
  const std::string normal = desktop::build_policy(c.csp, c.script_digests);
  EXPECT_EQ(normal.find("127.0.0.1"), std::string::npos) << normal;
  EXPECT_EQ(normal.find("localhost:"), std::string::npos) << normal;
  EXPECT_FALSE(std::regex_search(normal, std::regex(R"(://[^ ;/]*:[0-9])"))) << normal;

  // With at least one digest in script-src, 'unsafe-inline' no longer applies to scripts: only
  // the layer's own injected scripts run inline.
  ASSERT_FALSE(c.script_digests.empty());
  // There is one digest for each injected script.
  EXPECT_EQ(c.script_digests.size(), c.injected_scripts.size());
  std::string digests;
  for (std::string_view d : c.script_digests) {
    // A SHA-256 digest is 32 bytes, which in base64 is 43 characters plus one "=" of padding.
    EXPECT_TRUE(std::regex_match(std::string(d), std::regex("'sha256-[A-Za-z0-9+/]{43}='")));
    digests += " " + std::string(d);
  }
  EXPECT_EQ(desktop::build_policy(c.csp, c.script_digests), policy_with(digests));
}

TEST(BuiltConfig, AccessListAllowsTheThreeWindowsTheirActions) {
  const desktop::AppConfig c = generate_context();
  EXPECT_EQ(c.access.size(), 100u);
  for (const char* label : {"main", "ocr", "quick"}) {
    EXPECT_TRUE(desktop::is_allowed(c.access, "window.hide", label));
    EXPECT_TRUE(desktop::is_allowed(c.access, "app.version", label));
    EXPECT_FALSE(desktop::is_allowed(c.access, "window.close", label));
  }
  // A label outside the three windows is denied even an action they are allowed.
  EXPECT_FALSE(desktop::is_allowed(c.access, "window.hide", "other"));
  EXPECT_EQ(c.window.label, "main");
  EXPECT_EQ(c.window.min_width, 640);
  EXPECT_EQ(c.window.min_height, 480);
  EXPECT_EQ(c.window_icon.size, 4096u);
}

}  // namespace
}  // namespace pel::config
