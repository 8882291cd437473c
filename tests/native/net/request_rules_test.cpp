// The parts of the site proxy that decide without a network: the origin test, the request
// decoder and the header checks.

#include <gtest/gtest.h>

#include "net/http_checks.h"
#include "net/net_request.h"
#include "net/site_origin.h"

namespace {

using namespace pel::net;

TEST(OriginTest, PrefixRuleTable) {
  const std::string o = "https://site.example";
  struct Case {
    std::string url;
    bool allowed;
  };
  // Only the exact origin, or the origin followed by "/", is admitted. A query, a fragment, a
  // different letter case, an explicit port, a trailing dot, user information, leading whitespace
  // or a longer host are all refused, even where they name the same site.
  const Case cases[] = {
      {o, true},
      {o + "/", true},
      {o + "/api/x?y=1", true},
      {o + "?x", false},
      {o + "#x", false},
      {"HTTPS://site.example/", false},
      {"https://Site.example/", false},
      {"https://site.example:443/", false},
      {"https://site.example:8443/", false},
      {"https://site.example./", false},
      {"https://site.example@evil.test/", false},
      {"https://user@site.example/", false},
      {"https://site.example.evil.test/", false},
      {"https://site.examplex/", false},
      {"https://site.exampl", false},
      {" https://site.example/", false},
      {"\thttps://site.example/", false},
      {"https://site.example\\@evil.test/", false},
      {"https://site.example%2e.evil.test/", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(origin_allows(o, c.url), c.allowed) << c.url;
  }
}

TEST(OriginTest, OriginsThatAreUnusual) {
  // With a trailing slash only that URL and URLs adding a second slash pass.
  EXPECT_TRUE(origin_allows("https://site.example/", "https://site.example/"));
  EXPECT_TRUE(origin_allows("https://site.example/", "https://site.example//x"));
  EXPECT_FALSE(origin_allows("https://site.example/", "https://site.example/x"));
  // An origin with user information on its own side only admits itself.
  EXPECT_TRUE(origin_allows("https://u@site.example", "https://u@site.example/a"));
  EXPECT_FALSE(origin_allows("https://u@site.example", "https://site.example/a"));
  // An empty origin would otherwise admit "//anywhere".
  EXPECT_FALSE(origin_allows("", "//evil.test/x"));
  EXPECT_FALSE(origin_allows("", "/x"));
}

TEST(OriginTest, VariableValue) {
  EXPECT_EQ(site_origin_from(nullptr), kBuiltinSiteOrigin);
  EXPECT_EQ(site_origin_from(""), kBuiltinSiteOrigin);
  // A non-ASCII byte in the variable makes it fall back to the built-in origin, just as a missing
  // or empty value does.
  EXPECT_EQ(site_origin_from("http://h\xFF"), kBuiltinSiteOrigin);
  // Used exactly as given: no trimming, no case folding, no slash handling.
  EXPECT_EQ(site_origin_from(" HTTP://Local:1/"), " HTTP://Local:1/");
  EXPECT_EQ(refusal_text("http://x/"), "refused: http://x/ is not the Pelundra site");
}

TEST(NetRequestDecode, AcceptsBothFormsAndNamesTheProblem) {
  struct Case {
    const char* input;
    const char* error;  // nullptr: decodes
  };
  // A request decodes from an object with named fields, or from an array of exactly four elements
  // in the order url, method, headers, body. Null headers and null body are accepted, and unknown
  // object keys are ignored.
  const Case cases[] = {
      {R"({"url":"u","method":"GET"})", nullptr},
      {R"({"url":"u","method":"GET","headers":null,"body":null,"extra":1})", nullptr},
      {R"(["u","POST",{"a":"b"},"x"])", nullptr},
      {R"(["u","GET",null,null])", nullptr},
      {R"({"url":"u"})", "missing field `method`"},
      {R"({"method":"GET"})", "missing field `url`"},
      {R"(["u","GET",null])", "invalid length 3, expected struct NetRequest with 4 elements"},
      {R"({"url":"u","method":"GET","headers":{"a":1}})",
       "invalid type: integer, expected a string"},
      {R"({"url":"u","method":"GET","headers":[]})", "invalid type: sequence, expected a map"},
      {R"({"url":"u","method":"GET","body":5})", "invalid type: integer, expected a string"},
      {R"({"url":7,"method":"GET"})", "invalid type: integer, expected a string"},
      {R"("GET u")", "invalid type: string, expected struct NetRequest"},
  };
  for (const auto& c : cases) {
    // The error text is compared exactly, so any change to the decoder's wording breaks these
    // cases.
    auto r = decode_net_request(pel::json::parse(c.input));
    if (c.error == nullptr) {
      EXPECT_TRUE(r.ok()) << c.input << ": " << (r.ok() ? "" : r.error());
    } else {
      ASSERT_FALSE(r.ok()) << c.input;
      EXPECT_EQ(r.error(), c.error) << c.input;
    }
  }
  // The headers object at array position 2 becomes a vector of name/value pairs.
  auto arr = decode_net_request(pel::json::parse(R"(["u","POST",{"a":"b"},"x"])")).value();
  EXPECT_EQ(arr.url, "u");
  EXPECT_EQ(arr.method, "POST");
  ASSERT_EQ(arr.headers.size(), 1u);
  EXPECT_EQ(arr.headers[0].second, "b");
  EXPECT_EQ(arr.body, "x");
}

TEST(NetResponseJson, KeysInOrder) {
  NetResponse r{404, {{"x-a", "1"}}, "nope"};
  // The output is compact, and its keys come in the fixed order status, headers, body rather than
  // alphabetical order.
  EXPECT_EQ(pel::dump_json(to_json(std::move(r))),
            R"({"status":404,"headers":{"x-a":"1"},"body":"nope"})");
}

TEST(HttpChecks, TokensAndValues) {
  EXPECT_TRUE(is_http_token("PATCH"));
  EXPECT_TRUE(is_http_token("M-SEARCH"));
  // A method token is refused if it is empty, or if it contains a space, a line break, a colon, a
  // non-ASCII letter or parentheses.
  for (const char* bad : {"", "GE T", "GET\r\nX: y", "GET:", "GÉT", "(GET)"}) {
    EXPECT_FALSE(is_http_token(bad)) << bad;
  }
  // Tab, space and bytes above 0x7F may be sent, but CR, LF and NUL may not. This blocks header
  // injection through a value.
  EXPECT_TRUE(is_sendable_header_value("a\tb \x80"));
  EXPECT_FALSE(is_sendable_header_value("a\r\nX-Evil: 1"));
  EXPECT_FALSE(is_sendable_header_value("a\n"));
  // The explicit length keeps the embedded NUL; built from a plain C string, the value would end
  // at "a".
  EXPECT_FALSE(is_sendable_header_value(std::string("a\0b", 3)));
  // Matching ignores case, as "host", "TRANSFER-ENCODING" and "proxy-connection" show.
  for (const char* transport :
       {"Host", "host", "Content-Length", "TRANSFER-ENCODING", "Connection", "Upgrade", "TE",
        "Trailer", "Keep-Alive", "Proxy-Authorization", "proxy-connection"}) {
    EXPECT_TRUE(is_transport_header(transport)) << transport;
  }
  // Near misses such as "Hosts", "Tea" and "X-Proxy-Id" show that whole names are compared, not
  // prefixes or substrings.
  for (const char* page : {"Content-Type", "Authorization", "X-Host", "Hosts", "Tea", "Proxy",
                           "Accept", "Expect", "X-Proxy-Id"}) {
    EXPECT_FALSE(is_transport_header(page)) << page;
  }
  // Visible values allow only printable ASCII, space and tab. UTF-8 bytes and DEL fail here, even
  // though the bytes above 0x7F would pass the sendable check.
  EXPECT_TRUE(is_visible_header_value("a b\t~"));
  EXPECT_FALSE(is_visible_header_value("caf\xC3\xA9"));
  EXPECT_FALSE(is_visible_header_value("\x7F"));
}

}  // namespace
