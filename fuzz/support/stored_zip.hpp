#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::fuzz {

struct ZipPart {
  std::string_view name;
  std::string_view content;
};

// A zip archive holding `parts` uncompressed, with correct checksums and sizes, so that the
// fuzzer's changes reach the XML readers instead of failing the archive's own checks.
std::vector<std::uint8_t> stored_zip(const std::vector<ZipPart>& parts);

// Splits "--- name\ncontent\n--- name\ncontent…" into parts: each part starts at a line "--- name"
// and runs up to the line break before the next such line. Bytes before the first are ignored.
std::vector<ZipPart> split_parts(std::string_view text);

}  // namespace quorvane::fuzz
