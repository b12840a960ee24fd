#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/xlsx/text_budget.hpp"
#include "catalog/xlsx/zip_archive.hpp"

namespace quorvane::xlsx {

// The workbook's shared-strings table, all texts in one buffer (rich-text runs joined, phonetic
// hints left out).
class SharedStrings {
 public:
  static constexpr std::size_t kMaxCount = 1u << 23;

  // Reads the table, spending `budget` on each item.
  static std::expected<SharedStrings, std::string> read(ZipArchive& archive, std::string_view part,
                                                        TextBudget& budget);

  std::size_t size() const { return spans_.size(); }
  std::string_view at(std::size_t index) const {
    const auto [offset, length] = spans_[index];
    return std::string_view(texts_).substr(offset, length);
  }

 private:
  friend class SharedStringsHandler;
  std::string texts_;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> spans_;
};

}  // namespace quorvane::xlsx
