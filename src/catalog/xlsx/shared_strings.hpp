#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/xlsx/memory_budget.hpp"
#include "catalog/xlsx/text_pool.hpp"
#include "catalog/xlsx/zip_archive.hpp"

namespace quorvane::xlsx {

// The workbook's shared-strings table (rich-text runs joined, phonetic hints left out). A text
// taken from the table stays valid while a copy of storage() lives.
class SharedStrings {
 public:
  // Indexes fit in 32 bits; the budget bounds the table long before.
  static constexpr std::size_t kMaxCount = std::size_t{1} << 31;

  // An empty table, whose texts would be charged to `budget`.
  explicit SharedStrings(MemoryBudget& budget) : texts_(budget) {}

  // Reads the table, charging what it holds to `budget`.
  static std::expected<SharedStrings, std::string> read(ZipArchive& archive, std::string_view part,
                                                        MemoryBudget& budget);

  std::size_t size() const { return items_.size(); }
  std::string_view at(std::size_t index) const { return items_[index]; }
  const std::shared_ptr<const void>& storage() const { return texts_.storage(); }

 private:
  friend class SharedStringsHandler;
  TextPool texts_;
  std::vector<std::string_view> items_;
};

}  // namespace quorvane::xlsx
