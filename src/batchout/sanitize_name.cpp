#include "batchout/sanitize_name.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <array>
#include <cstdint>

namespace pel::batchout {
namespace {

constexpr std::size_t kMaxNameBytes = 200;

bool keeps(UChar32 c) {
  // Round brackets are kept for the " (2)" that tells apart two outputs of the same name.
  if (c == ' ' || c == '-' || c == '.' || c == '_' || c == '(' || c == ')') return true;
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  const auto type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool is_device_stem(std::string_view name) {
  std::string stem(name.substr(0, name.find('.')));
  for (char& ch : stem) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  constexpr std::array<std::string_view, 4> kPlain = {"con", "prn", "aux", "nul"};
  for (auto word : kPlain) {
    if (stem == word) return true;
  }
  return stem.size() == 4 && (stem.starts_with("com") || stem.starts_with("lpt")) &&
         stem[3] >= '1' && stem[3] <= '9';
}

// The ending a cut name keeps: its last two extensions (a language tag and a kind), or its last
// one, as long as they are short; empty when the name has no short ending.
std::string kept_ending(std::string_view name) {
  constexpr std::size_t kMaxEnding = 32;
  const std::size_t last = name.rfind('.');
  if (last == std::string_view::npos || last == 0 || name.size() - last > kMaxEnding) return {};
  const std::size_t before = name.rfind('.', last - 1);
  if (before != std::string_view::npos && before > 0 && name.size() - before <= kMaxEnding) {
    return std::string(name.substr(before));
  }
  return std::string(name.substr(last));
}

}  // namespace

std::string sanitize_name(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  const auto* s = reinterpret_cast<const std::uint8_t*>(name.data());
  const auto length = static_cast<std::int32_t>(name.size());
  for (std::int32_t i = 0; i < length;) {
    const std::int32_t start = i;
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c >= 0 && keeps(c)) {
      out.append(name.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    } else {
      out += '_';
    }
  }

  // Removing the leading dots can expose spaces and trimming can expose dots (" .." or
  // " .bashrc"), so repeat until the name starts with neither.
  for (;;) {
    const std::size_t before = out.size();
    out.erase(0, out.find_first_not_of('.'));
    const auto first = out.find_first_not_of(' ');
    if (first == std::string::npos) {
      out.clear();
    } else {
      out.erase(out.find_last_not_of(' ') + 1);
      out.erase(0, first);
    }
    if (out.size() == before) break;
  }
  if (out.empty()) out = "file";
  if (is_device_stem(out)) out.insert(0, "_");

  if (out.size() > kMaxNameBytes) {
    // The end says what the file is ("report.es.docx": its language and its kind), so the cut
    // is made before it; its start tells one file from the next less well.
    const std::string tail = kept_ending(out);
    std::size_t cut = kMaxNameBytes - tail.size();
    // Back up to the start of a character (continuation bytes are 10xxxxxx).
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
    out.resize(cut);
    out += tail;
  }
  return out;
}

}  // namespace pel::batchout
