#include "batchout/sanitize_name.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using pel::batchout::sanitize_name;

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(SanitizeName, Table) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"a/b:c?.txt", "a_b_c_.txt"},
      {"...notes", "notes"},
      {"", "file"},
      {"   ", "file"},
      {"....", "file"},
      {"  padded name  ", "padded name"},
      {"tab\there\x01", "tab_here_"},
      {"CON.txt", "_CON.txt"},
      {"Aux.tar.gz", "_Aux.tar.gz"},
      {"lpt9", "_lpt9"},
      {"COM1.log", "_COM1.log"},
      {"com0", "com0"},
      {"lpt10.txt", "lpt10.txt"},
      {"console.txt", "console.txt"},
      {"r\xC3\xA9sum\xC3\xA9 2.docx", "r\xC3\xA9sum\xC3\xA9 2.docx"},
      // The batch view's second output of one name; other brackets are still replaced.
      {"report.es (2).docx", "report.es (2).docx"},
      {"a[1]{2}<3>.txt", "a_1__2__3_.txt"},
      // Indic vowel signs are Alphabetic without being letters; a combining accent is neither.
      {"\xE0\xA4\x95\xE0\xA4\xBF.txt", "\xE0\xA4\x95\xE0\xA4\xBF.txt"},
      {"e\xCC\x81", "e_"},
      {"\xE2\x85\xA7 \xC2\xBD", "\xE2\x85\xA7 \xC2\xBD"},  // Nl and No numbers are kept
      {"\xF0\x9F\x98\x80.txt", "_.txt"},
      {"bad\xFFutf8", "bad_utf8"},
      {repeat("a", 250), repeat("a", 200)},
      // A cut name keeps its language and its kind.
      {repeat("a", 213) + ".es.txt", repeat("a", 193) + ".es.txt"},
      {repeat("\xE8\xAA\x9E", 80) + ".zh-Hant.docx", repeat("\xE8\xAA\x9E", 62) + ".zh-Hant.docx"},
      {repeat("a", 250) + ".txt", repeat("a", 196) + ".txt"},
      {"x." + repeat("a", 250), "x." + repeat("a", 198)},
      {repeat("\xE8\xAA\x9E", 100), repeat("\xE8\xAA\x9E", 66)},  // three-byte letters
      {"con." + repeat("a", 200), "_con." + repeat("a", 195)},
      // Dots behind spaces must not survive: these would name the parent folder or a hidden
      // file next to the batch folder.
      {" ..", "file"},
      {" .bashrc", "bashrc"},
      {" . . .x", "x"},
      {"../..", "_.."},
      {"..\\..", "_.."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sanitize_name(c.in), c.out) << c.in;
  }
}

TEST(SanitizeName, NeverAnEscape) {
  const char* hostile[] = {" ..",      " . ",  "./x",    " ./.",     "/etc/passwd", "\0..",
                           "  .  .  ", ".\t.", "x/../y", ". .. ...", "\xC2\xA0.."};
  for (const char* h : hostile) {
    const std::string out = sanitize_name(h);
    EXPECT_FALSE(out.empty()) << h;
    EXPECT_NE(out, ".") << h;
    EXPECT_NE(out, "..") << h;
    EXPECT_NE(out.front(), '.') << h;
    EXPECT_NE(out.front(), ' ') << h;
    EXPECT_EQ(out.find('/'), std::string::npos) << h;
    EXPECT_EQ(out.find('\0'), std::string::npos) << h;
  }
}

}  // namespace
