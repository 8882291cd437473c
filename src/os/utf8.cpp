/*
 * Decodes UTF-8 one sequence at a time with decode, and every public function here walks forward
 * with it. Validation stops at the first ill-formed sequence. Lossy decoding and its JSON size
 * both skip `bad` bytes per ill-formed subpart and count one U+FFFD for it. Trimming drops
 * white-space code points from each end.
 */
#include "os/utf8.h"

#include <cstddef>

namespace pel::os {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

struct Decoded {
  std::size_t length = 0;  // of the well-formed sequence; 0 when ill-formed
  // Stays 1 when the first byte cannot start a sequence, and grows by one for each continuation
  // byte accepted before the failure.
  std::size_t bad = 1;     // when ill-formed: the maximal ill-formed subpart (at least 1)
  char32_t code_point = 0;
};

Decoded decode(std::string_view s, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return {1, 1, b0};
  std::size_t need = 0;
  // Only the second byte gets a narrowed range per lead byte; the third and fourth always take
  // 0x80..0xBF.
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  char32_t cp = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 2;
    cp = b0 & 0x1Fu;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 3;
    cp = b0 & 0x0Fu;
    if (b0 == 0xE0) lo = 0xA0;  // no overlong forms
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 4;
    cp = b0 & 0x07u;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    // 0x80..0xC1 (continuation bytes and overlong two-byte leads) and 0xF5..0xFF start no
    // sequence: length 0, bad 1.
    return {};
  }
  Decoded d;
  for (std::size_t k = 1; k < need; ++k) {
    // A sequence cut off by the end of the text keeps the bytes accepted so far: E2 82 at the end
    // gives bad 2, hence one U+FFFD.
    if (i + k >= s.size()) return d;
    const auto b = static_cast<unsigned char>(s[i + k]);
    // For E2 82 41, 0x41 fails at k=2 with bad still 2, so 41 is decoded afresh as 'A'.
    if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) return d;
    cp = (cp << 6) | (b & 0x3Fu);
    d.bad = k + 1;
  }
  return {need, 0, cp};
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const Decoded d = decode(bytes, i);
    if (d.length == 0) return false;
    i += d.length;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const Decoded d = decode(bytes, i);
    if (d.length == 0) {
      out += kReplacement;
      i += d.bad;
    } else {
      out.append(bytes.substr(i, d.length));
      i += d.length;
    }
  }
  return out;
}

std::size_t utf8_lossy_json_size(std::string_view bytes) {
  std::size_t size = 0;
  for (std::size_t i = 0; i < bytes.size();) {
    const Decoded d = decode(bytes, i);
    if (d.length == 0) {
      size += kReplacement.size();
      i += d.bad;
      continue;
    }
    const char32_t c = d.code_point;
    // Short escapes take two bytes, other code points below 0x20 take six; DEL and everything
    // above are written as their own bytes.
    if (c == '"' || c == '\\' || c == '\b' || c == '\f' || c == '\n' || c == '\r' || c == '\t') {
      size += 2;
    } else if (c < 0x20) {
      size += 6;
    } else {
      size += d.length;
    }
    i += d.length;
  }
  return size;
}

std::string_view trim_unicode_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const Decoded d = decode(text, begin);
    if (d.length == 0 || !is_white_space(d.code_point)) break;
    begin += d.length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Step back to the start of the last code point.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    const Decoded d = decode(text, start);
    // Stepping back over continuation bytes finds a lead; if the sequence it starts does not end
    // exactly at `end`, the tail is ill-formed and trimming stops there.
    if (d.length == 0 || start + d.length != end || !is_white_space(d.code_point)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace pel::os
