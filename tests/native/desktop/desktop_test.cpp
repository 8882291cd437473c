#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/access.h"
#include "desktop/assets.h"
#include "desktop/ipc.h"
#include "desktop/policy.h"
#include "desktop/shortcut.h"

namespace pel::desktop {
namespace {

using namespace std::string_view_literals;

TEST(Policy, JoinsDirectivesInOrderAndAddsDigestsAndStyleSource) {
  const std::string_view self[] = {"'self'"sv};
  const std::string_view script[] = {"'self'"sv, "'unsafe-inline'"sv, "https://cdn.test"sv};
  const std::string_view style[] = {"'self'"sv, "'unsafe-inline'"sv};
  const std::string_view connect[] = {"'self'"sv, "https://packs.test"sv, "https://hub.test"sv};
  const CspDirective directives[] = {{"default-src", self},
                                     {"script-src", script},
                                     {"style-src", style},
                                     {"connect-src", connect}};
  const std::string_view digests[] = {"'sha256-AAA='"sv, "'sha256-BBB='"sv};

  EXPECT_EQ(build_policy(directives, digests),
            "default-src 'self'; script-src 'self' 'unsafe-inline' https://cdn.test "
            "'sha256-AAA=' 'sha256-BBB='; style-src 'self' 'unsafe-inline'; connect-src 'self' "
            "https://packs.test https://hub.test");
  EXPECT_EQ(build_policy(directives, {}, "'nonce-xyz'"),
            "default-src 'self'; script-src 'self' 'unsafe-inline' https://cdn.test; style-src "
            "'self' 'unsafe-inline' 'nonce-xyz'; connect-src 'self' https://packs.test "
            "https://hub.test");
}

TEST(Policy, AddsLoopbackOriginsToConnectSrcOnly) {
  const std::string_view self[] = {"'self'"sv};
  const std::string_view connect[] = {"'self'"sv, "https://hub.test"sv};
  const CspDirective directives[] = {{"default-src", self}, {"connect-src", connect}};
  const std::vector<std::string> more = loopback_origins("http://127.0.0.1:41234 ws://127.0.0.1:5");
  EXPECT_EQ(build_policy(directives, {}, {}, more),
            "default-src 'self'; connect-src 'self' https://hub.test http://127.0.0.1:41234 "
            "ws://127.0.0.1:5");
}

TEST(Policy, TakesOnlyLoopbackOriginsWithAPort) {
  struct Case {
    std::string_view list;
    std::vector<std::string> origins;
  };
  const Case cases[] = {
      {"", {}},
      {"http://127.0.0.1:8080", {"http://127.0.0.1:8080"}},
      {"ws://127.0.0.1:65535 http://127.0.0.1:1", {"ws://127.0.0.1:65535", "http://127.0.0.1:1"}},
      {"http://127.0.0.1:9000  http://127.0.0.1:9000 ", {"http://127.0.0.1:9000"}},
      // Not loopback, not this address, no port, or more than an origin.
      {"https://127.0.0.1:8080 http://localhost:8080 http://127.0.0.2:8080", {}},
      {"http://127.0.0.1 http://127.0.0.1: http://127.0.0.1:0 http://127.0.0.1:65536", {}},
      {"http://127.0.0.1:080 http://127.0.0.1:8080/x http://127.0.0.1:80a", {}},
      {"http://127.0.0.1:8080.evil.test http://127.0.0.1:8080@evil.test", {}},
      // A source list cannot be smuggled in: sources are split on spaces, directives on ";".
      {"* 'unsafe-eval' http://127.0.0.1:7000; script-src * https:", {}},
      {"http://127.0.0.1:7000;", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(loopback_origins(c.list), c.origins) << c.list;
}

TEST(Access, AllowsOnlyListedCommandsForListedLabels) {
  const std::string_view labels[] = {"main"sv, "ocr"sv, "quick"sv};
  const AccessRule rules[] = {{"window.hide", labels}, {"app.version", labels}};
  struct Case {
    std::string_view command, label;
    bool allowed;
  };
  const Case cases[] = {
      {"window.hide", "ocr", true},   {"window.close", "ocr", false},
      {"app.version", "quick", true}, {"app.version", "other", false},
      {"window.hid", "main", false},  {"Window.hide", "main", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_allowed(rules, c.command, c.label), c.allowed) << c.command << " " << c.label;
  }
}

std::string brotli(const std::string& raw) {
  std::string out(BrotliEncoderMaxCompressedSize(raw.size()), '\0');
  size_t n = out.size();
  BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                        raw.size(), reinterpret_cast<const uint8_t*>(raw.data()), &n,
                        reinterpret_cast<uint8_t*>(out.data()));
  out.resize(n);
  return out;
}

TEST(Assets, LooksUpPathsWithoutQueryOrFragment) {
  const EmbeddedAsset table[] = {{"/index.html", nullptr, 0, 0}, {"/assets/a.js", nullptr, 0, 0}};
  EXPECT_EQ(find_asset(table, "/index.html"), &table[0]);
  EXPECT_EQ(find_asset(table, "/"), &table[0]);
  EXPECT_EQ(find_asset(table, "/assets/a.js?v=1#top"), &table[1]);
  EXPECT_EQ(find_asset(table, "/assets/b.js"), nullptr);
  EXPECT_EQ(find_asset(table, "/ASSETS/a.js"), nullptr);
}

TEST(Assets, MimeByExtension) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/assets/x.js", "text/javascript; charset=utf-8"},
      {"/assets/pdf.worker.min.mjs", "text/javascript; charset=utf-8"},
      {"/assets/style.css", "text/css; charset=utf-8"},
      {"/assets/ort.wasm", "application/wasm"},
      {"/icon.png", "image/png"},
      {"/assets.d/noext", "application/octet-stream"},
      {"/weird.unknown", "application/octet-stream"},
  };
  for (const auto& [path, mime] : cases) EXPECT_EQ(mime_for_path(path), mime) << path;
}

TEST(Assets, DecompressesAndRefusesCorruptOrShortData) {
  const std::string raw = std::string(5000, 'x') + "<html>pelundra</html>";
  const std::string br = brotli(raw);
  const auto* bytes = reinterpret_cast<const unsigned char*>(br.data());

  Result<std::string> good = decompress_asset({"/index.html", bytes, br.size(), raw.size()});
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(good.value(), raw);

  // Truncated data, a recorded size that is too large (a short answer) or too small.
  EXPECT_FALSE(decompress_asset({"/index.html", bytes, br.size() / 2, raw.size()}).ok());
  EXPECT_FALSE(decompress_asset({"/index.html", bytes, br.size(), raw.size() + 10}).ok());
  EXPECT_FALSE(decompress_asset({"/index.html", bytes, br.size(), raw.size() - 10}).ok());
}

TEST(Ipc, ParsesMessagesAndRefusesMalformedOnes) {
  Result<IpcMessage> m = parse_ipc_message(R"({"cmd":"engine_status","args":{"a":1}})");
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(m.value().command, "engine_status");
  EXPECT_EQ(m.value().args["a"], 1);
  Result<IpcMessage> no_args = parse_ipc_message(R"({"cmd":"x","args":null})");
  ASSERT_TRUE(no_args.ok());
  EXPECT_TRUE(no_args.value().args.is_object());
  for (std::string_view bad :
       {"", "[]", R"({"args":{}})", R"({"cmd":3})", R"({"cmd":"x","args":[1]})", "{not json"}) {
    EXPECT_FALSE(parse_ipc_message(bad).ok()) << bad;
  }
}

TEST(Ipc, OnlyOwnPagesAreTrusted) {
  EXPECT_TRUE(is_own_page("pelundra://localhost/index.html"));
  EXPECT_FALSE(is_own_page("pelundra://localhost.evil/index.html"));
  EXPECT_FALSE(is_own_page("pelundra://localhost"));
  EXPECT_FALSE(is_own_page("https://pelundra.app/"));
  EXPECT_FALSE(is_own_page("file:///tmp/x.html"));
  EXPECT_TRUE(is_own_blob("blob:pelundra://localhost/6f1c-22"));
  EXPECT_FALSE(is_own_blob("blob:https://example.org/6f1c-22"));
  EXPECT_FALSE(is_own_blob("blob:pelundra://localhost.evil/6f1c-22"));
  EXPECT_FALSE(is_own_blob("pelundra://localhost/index.html"));
}

TEST(Ipc, ReplyTextsCarryValueOrPlainString) {
  EXPECT_EQ(resolve_text(nlohmann::json{{"a", 1}}), R"({"ok":{"a":1}})");
  EXPECT_EQ(resolve_text(nullptr), R"({"ok":null})");
  // Keys stay in their order; a text keeps its escapes and loses its invalid bytes.
  nlohmann::ordered_json value = nlohmann::ordered_json::object();
  value["z"] = "a\"\x01\n\xff";
  value["a"] = 1;
  EXPECT_EQ(resolve_text(value), "{\"ok\":{\"z\":\"a\\\"\\u0001\\n\xEF\xBF\xBD\",\"a\":1}}");
  EXPECT_EQ(reject_text("cancelled"), R"({"err":"cancelled"})");
  // Invalid UTF-8 from the native side never throws.
  EXPECT_EQ(reject_text("bad \xff byte"), "{\"err\":\"bad \xEF\xBF\xBD byte\"}");
}

TEST(Shortcut, TranslatesAcceleratorNames) {
  EXPECT_EQ(to_gtk_accelerator("Control+Shift+T").value(), "<Control><Shift>T");
  EXPECT_EQ(to_gtk_accelerator("Ctrl+Alt+F5").value(), "<Control><Alt>F5");
  for (std::string_view bad : {"", "Control+", "Hyper+T", "Control+Shift+;", "+T"}) {
    EXPECT_FALSE(to_gtk_accelerator(bad).ok()) << bad;
  }
}

}  // namespace
}  // namespace pel::desktop
