#pragma once

#include <cstdint>
#include <string>

namespace quorvane::xlsx {

// The memory a workbook may make its reader hold: the shared-strings table, and whatever the
// receiver of the rows keeps (each distinct text once, and its entries). A row being read is
// held only while it is visited; it must fit in what is left.
struct TextBudget {
  // What a shared string costs beyond its bytes: its place in the table (16 bytes), and in the
  // memos a reader of the table keeps per string (its trimmed text, its module key).
  static constexpr std::uint64_t kSharedStringCost = 32;

  std::uint64_t limit = 0;
  std::uint64_t used = 0;

  // False once what is held passes the limit.
  bool spend(std::uint64_t bytes) {
    used += bytes;
    return used <= limit;
  }
  // Whether `bytes` more could be held.
  bool fits(std::uint64_t bytes) const { return used <= limit && bytes <= limit - used; }
  std::string exceeded() const {
    return "the texts held pass " + std::to_string(limit) + " bytes, the most a workbook of this size may hold";
  }
};

}  // namespace quorvane::xlsx
