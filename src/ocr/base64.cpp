/*
 * Strict base64 with the '+' and '/' alphabet and '=' padding. Decoding refuses a length that is
 * not a multiple of 4, padding out of place, characters outside the alphabet and non-canonical
 * trailing bits, and each error names the offset. Encoding always pads the output to whole
 * four-character groups.
 */
#include "ocr/base64.h"

#include <array>

namespace pel::ocr {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Built at compile time; -1 marks every byte outside the alphabet, '=' included, which the decoder
// handles before it looks a byte up.
constexpr std::array<int, 256> make_reverse() {
  std::array<int, 256> table{};
  for (int& v : table) v = -1;
  for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = i;
  return table;
}

constexpr std::array<int, 256> kReverse = make_reverse();

// Prints the byte as two hex digits so control and non-ASCII bytes stay readable; '-' shows as
// 0x2d.
std::string describe_char(unsigned char c) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex = "0x";
  hex += kHex[c >> 4];
  hex += kHex[c & 15];
  return hex;
}

}  // namespace

Result<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
  if (text.size() % 4 != 0) {
    return err("invalid base64 length " + std::to_string(text.size()) + " (not a multiple of 4)");
  }
  std::vector<std::uint8_t> out;
  // An upper bound, since padding removes up to two bytes; empty input returns an empty vector.
  out.reserve(text.size() / 4 * 3);
  for (std::size_t pos = 0; pos < text.size(); pos += 4) {
    const bool last = pos + 4 == text.size();
    int v[4];
    int padding = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      const auto c = static_cast<unsigned char>(text[pos + i]);
      if (c == '=') {
        // Padding may only fill the last one or two places of the final group.
        if (!last || i < 2) {
          return err("invalid base64 padding at offset " + std::to_string(pos + i));
        }
        ++padding;
        v[i] = 0;
        continue;
      }
      if (padding > 0) return err("invalid base64 padding at offset " + std::to_string(pos + i));
      v[i] = kReverse[c];
      if (v[i] < 0) {
        return err("invalid base64 character " + describe_char(c) + " at offset " +
                   std::to_string(pos + i));
      }
    }
    // Four 6-bit values fill 24 bits; for "QQ==", Q is 16, so triple is 16 << 18 = 0x400000 and
    // the only byte kept is 0x41.
    const unsigned triple = (static_cast<unsigned>(v[0]) << 18) |
                            (static_cast<unsigned>(v[1]) << 12) |
                            (static_cast<unsigned>(v[2]) << 6) | static_cast<unsigned>(v[3]);
    // Bits below the last encoded byte must be zero in the canonical form ("QR==" is not "QQ==").
    if ((padding == 2 && (triple & 0xFFFF) != 0) || (padding == 1 && (triple & 0xFF) != 0)) {
      return err("invalid base64: non-zero trailing bits at offset " + std::to_string(pos));
    }
    // Two padding characters leave one byte of the group, one leaves two, and none leaves three.
    out.push_back(static_cast<std::uint8_t>(triple >> 16));
    if (padding < 2) out.push_back(static_cast<std::uint8_t>(triple >> 8));
    if (padding < 1) out.push_back(static_cast<std::uint8_t>(triple));
  }
  return out;
}

std::string encode_base64(std::span<const std::uint8_t> bytes) {
  std::string out;
  // Four characters for each started group of three bytes, so 4 bytes take 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const unsigned t = (unsigned{bytes[i]} << 16) | (unsigned{bytes[i + 1]} << 8) | bytes[i + 2];
    out += kAlphabet[(t >> 18) & 63];
    out += kAlphabet[(t >> 12) & 63];
    out += kAlphabet[(t >> 6) & 63];
    out += kAlphabet[t & 63];
  }
  const std::size_t rest = bytes.size() - i;
  // One leftover byte becomes two characters and "==", two become three characters and "=".
  if (rest > 0) {
    unsigned t = unsigned{bytes[i]} << 16;
    if (rest == 2) t |= unsigned{bytes[i + 1]} << 8;
    out += kAlphabet[(t >> 18) & 63];
    out += kAlphabet[(t >> 12) & 63];
    // For the single byte 0x41, t is 0x410000, and both 6-bit slices are 16, giving "QQ==".
    out += rest == 2 ? kAlphabet[(t >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

}  // namespace pel::ocr
