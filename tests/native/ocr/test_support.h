#pragma once
// Helpers shared by the OCR tests: fixture files and small byte-level tools for crafting
// damaged or oversized pictures.

#include <cstdint>
#include <string>
#include <vector>

namespace pel::ocr::test {

std::vector<std::uint8_t> read_fixture(const std::string& name);
// A picture of the recognition benchmark (tests/fixtures/ocr), and the text beside it.
std::vector<std::uint8_t> read_bench_picture(const std::string& name);
std::string read_bench_text(const std::string& name);

std::uint32_t crc32(const std::uint8_t* data, std::size_t size);

void put_be32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value);
void put_le16(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint16_t value);
void put_le32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value);

std::string lower(std::string text);

}  // namespace pel::ocr::test
