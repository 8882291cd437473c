/*
 * Reads test fixtures and benchmark pictures and texts into memory, and supplies byte-level
 * helpers for crafting damaged or oversized pictures: a CRC-32, big- and little-endian integer
 * writers and lowercasing.
 */
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

namespace pel::ocr::test {

std::vector<std::uint8_t> read_fixture(const std::string& name) {
  const std::string path = std::string(PELUNDRA_OCR_FIXTURES) + "/" + name;
  std::ifstream in(path, std::ios::binary);
  // A missing file records a test failure but still returns an empty vector, so the calling test
  // runs on.
  EXPECT_TRUE(in.good()) << "missing fixture " << path;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> read_bench_picture(const std::string& name) {
  const std::string path = std::string(PELUNDRA_OCR_BENCH_PICTURES) + "/" + name;
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << "missing picture " << path;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string read_bench_text(const std::string& name) {
  const std::vector<std::uint8_t> bytes = read_bench_picture(name);
  return {bytes.begin(), bytes.end()};
}

std::uint32_t crc32(const std::uint8_t* data, std::size_t size) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    // Subtracting the low bit from zero gives all ones or zero, so the reflected polynomial is
    // XORed in only when that bit was set.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void put_be32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  // Most significant byte first: 40000 (0x00009C40) writes 00 00 9C 40; at+3 must lie inside the
  // vector.
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

void put_le16(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint16_t value) {
  bytes[at] = static_cast<std::uint8_t>(value);
  bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void put_le32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace pel::ocr::test
