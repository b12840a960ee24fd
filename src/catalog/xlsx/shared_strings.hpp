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

// The workbook's shared-strings table (rich-text runs joined, phonetic hints left out). The texts
// lie in blocks: a text taken from the table stays valid while a copy of block() for its block
// lives, so a reader that keeps a few texts keeps only their blocks once the table goes.
class SharedStrings {
 public:
  // Indexes fit in 32 bits; the budget bounds the table long before.
  static constexpr std::size_t kMaxCount = std::size_t{1} << 31;

  // An empty table, whose texts would be charged to `budget`.
  explicit SharedStrings(MemoryBudget& budget) : texts_(budget), slots_(budget), memos_(budget) {}

  // Reads the table, charging what it holds to `budget`.
  static std::expected<SharedStrings, std::string> read(ZipArchive& archive, std::string_view part,
                                                        MemoryBudget& budget);

  std::size_t size() const { return items_.size(); }
  std::string_view at(std::size_t index) const {
    const Item& item = items_[index];
    if (item.length == 0) return {};  // an empty text may lie in no block
    return {texts_.block_data(item.block) + item.offset, item.length};
  }
  // The block the text at `index` lies in, and the blocks' storage and the bytes texts fill in them.
  std::uint32_t block_of(std::size_t index) const { return items_[index].block; }
  std::shared_ptr<const void> block(std::uint32_t number) const { return texts_.block(number); }
  std::size_t block_bytes(std::uint32_t number) const { return texts_.block_bytes(number); }
  std::size_t block_count() const { return texts_.block_count(); }

 private:
  friend class SharedStringsHandler;
  // Where a text lies: its block, where it starts there and its length. A text is no longer than
  // 4 GiB, and starts within its block's first 64 KiB.
  struct Item {
    std::uint32_t block = 0;
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
  };
  TextPool texts_;
  std::vector<Item> items_;
  BudgetCharge slots_;  // the storage of items_
  BudgetCharge memos_;  // kSharedStringCost for each item
};

}  // namespace quorvane::xlsx
