#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/keyed_hash.hpp"
#include "catalog/model.hpp"
#include "catalog/shared_text.hpp"
#include "catalog/workbook_reader.hpp"
#include "catalog/xlsx/memory_budget.hpp"
#include "catalog/xlsx/sheet_reader.hpp"
#include "catalog/xlsx/shared_strings.hpp"
#include "catalog/xlsx/text_pool.hpp"

namespace quorvane {

// The text of one cell as the catalog reads it, valid while its row is visited.
struct CellText {
  std::string_view text;
  std::optional<std::uint32_t> shared_index;  // set when the cell names a shared string
  std::uint32_t column = 0;
  const xlsx::SheetRow* row = nullptr;  // the row it was read from
};

// The texts a catalog keeps from one workbook, charged to the workbook's budget: a shared string
// is held once however many cells name it, and so is an inline text however often it repeats
// (short ones excepted: finding them again would cost more than they do). Reading a cell that
// names a shared string costs the same however long the string is, and a long text is kept where
// the row was read rather than copied. Texts are found again under a hash with a key of this
// reader's own, so a workbook cannot choose texts that all land in one bucket.
// Texts kept stay valid after the workbook is closed, and keep nothing else of it: a shared string
// is kept in its block of the table, and settle() moves the few used texts out of blocks that
// hold mostly texts nobody uses, so those blocks go with the table.
class CatalogTexts {
 public:
  // What a kept entry holds beyond its texts: its map node and the handles to its texts, and its
  // share of the buckets as the table grows.
  static constexpr std::uint64_t kEntryCost = 160;
  // A bucket of a table made ready beforehand, with room for rounding its count up to a prime.
  static constexpr std::uint64_t kBucketCost = 16;

  CatalogTexts(const xlsx::SharedStrings& shared, xlsx::MemoryBudget& budget)
      : shared_(shared), budget_(budget), pool_(budget), lookups_(budget) {}

  // The cell's text as cell_text gives it. Columns are those of the used range, 0 to 3.
  CellText read(const xlsx::SheetRow& row, std::uint32_t column);
  // A lasting copy of a text read from the current row; nullopt when holding it would pass the
  // budget.
  std::optional<SharedText> keep(const CellText& text);

  // A charge of its own for what a table of entries holds, to the same budget.
  xlsx::BudgetCharge new_charge() { return xlsx::BudgetCharge(budget_); }
  // Charges what one more entry holds to `entries`; false when it would pass the budget.
  static bool hold_entry(xlsx::BudgetCharge& entries) { return entries.grow(kEntryCost); }

  // Makes `table` ready for the `declared` entries a sheet's used range announces. The range is
  // the workbook's word, not its rows: the table is made ready only for as many entries as the
  // budget could still hold, and the buckets are charged to `buckets` before they are taken.
  template <typename Table>
  void make_ready(Table& table, xlsx::BudgetCharge& buckets, std::uint64_t declared) {
    const std::uint64_t ready = buckets.bytes() / kBucketCost;
    const std::uint64_t count = std::min(declared, ready + budget_.room() / (kEntryCost + kBucketCost));
    if (count <= ready || !buckets.resize(count * kBucketCost)) return;
    table.reserve(count);
  }

  // Moves the kept shared strings that lie in blocks of the table used for less than half their
  // bytes into the catalog's own storage, and points the entries at the copies. A copy the budget
  // has no room for leaves its text where it is.
  void settle(PromptCatalog::SubjectMap& subjects, std::array<PromptCatalog::ModuleMap, 4>& modules);

 private:
  std::string_view trimmed_shared(std::uint32_t index);
  // Where `text` is held for good: a copy in the pool, or the row's own storage taken over.
  std::optional<std::string_view> hold(const CellText& text);
  SharedText keep_shared(std::uint32_t index, std::string_view text);

  const xlsx::SharedStrings& shared_;
  xlsx::MemoryBudget& budget_;
  // Per shared string, where its text trimmed of white space lies: (offset << 32) | length.
  std::vector<std::uint64_t> trimmed_;
  // Per shared string, whether an entry keeps it; per block of the table, the bytes kept from it.
  std::vector<bool> used_shared_;
  std::vector<std::uint64_t> used_block_bytes_;
  // Texts formatted from numbers and the like, one per column.
  std::array<FormattedCellText, 4> formatted_;
  // Kept texts that are not shared strings, each once.
  xlsx::TextPool pool_;
  // A pooled text with its hash, worked out once: growing the set then never hashes a text again.
  struct Pooled {
    std::string_view text;
    std::size_t hash = 0;
    friend bool operator==(const Pooled& a, const Pooled& b) { return a.hash == b.hash && a.text == b.text; }
  };
  struct PooledHash {
    std::size_t operator()(const Pooled& pooled) const { return pooled.hash; }
  };
  KeyedTextHash hash_;
  std::unordered_set<Pooled, PooledHash> pooled_;
  xlsx::BudgetCharge lookups_;  // what pooled_ holds
  // The text last kept from each column.
  std::string_view last_kept_[4];
};

}  // namespace quorvane
