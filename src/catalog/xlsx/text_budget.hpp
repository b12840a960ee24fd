#pragma once

#include <cstdint>
#include <string>

namespace quorvane::xlsx {

// The memory a workbook may make the reader keep: its shared strings and the cells read from all
// its sheets together. One shared string named by many rows is copied into each, so without a
// bound a small file could make the reader copy and keep without end.
struct TextBudget {
  // What a kept text costs beyond its bytes: the string object (or table entry) that holds it.
  static constexpr std::uint64_t kCellCost = 32;
  static constexpr std::uint64_t kSharedStringCost = 8;

  std::uint64_t limit = 0;
  std::uint64_t used = 0;

  // False once the texts kept pass the limit.
  bool spend(std::uint64_t bytes) {
    used += bytes;
    return used <= limit;
  }
  std::string exceeded() const {
    return "the texts read pass " + std::to_string(limit) + " bytes, the most a workbook of this size may hold";
  }
};

}  // namespace quorvane::xlsx
