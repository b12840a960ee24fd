#include "catalog/catalog_texts.hpp"

#include "catalog/workbook_reader.hpp"

namespace quorvane {

namespace {

constexpr std::uint64_t kUnknown = ~std::uint64_t{0};
// What a pooled text holds beyond its bytes: its node in the set that finds it again (its place,
// length and hash) and a bucket.
constexpr std::uint64_t kPooledTextCost = 64;
// Texts shorter than this are held again rather than looked up.
constexpr std::size_t kLookedUpBytes = 64;
// Texts this long are kept in the storage of the row they were read from, not copied: a copy
// would hold them twice while it is made. Shorter ones are copied, which wastes less than
// keeping the rest of their row's storage.
constexpr std::size_t kTakenBytes = 1u << 20;

}  // namespace

std::string_view CatalogTexts::trimmed_shared(std::uint32_t index) {
  // Paid for by the table: each shared string is spent with room for this memo.
  if (trimmed_.empty()) trimmed_.assign(shared_.size(), kUnknown);
  const std::string_view item = shared_.at(index);
  std::uint64_t& memo = trimmed_[index];
  if (memo == kUnknown) {
    const std::string_view text = trim_white_space(item);
    memo = (static_cast<std::uint64_t>(text.data() - item.data()) << 32) | text.size();
  }
  return item.substr(memo >> 32, memo & 0xFFFF'FFFFu);
}

CellText CatalogTexts::read(const xlsx::SheetRow& row, std::uint32_t column) {
  if (const auto index = row.shared_index(column)) return {trimmed_shared(*index), index, column, &row};
  return {cell_text(row.cell(column), formatted_[column]), std::nullopt, column, &row};
}

std::optional<std::string_view> CatalogTexts::hold(const CellText& text, std::uint64_t lookup_cost) {
  if (!budget_.charge(lookup_cost)) return std::nullopt;
  // The pool charges its copy; storage taken over from the row was charged as the row grew.
  if (text.text.size() < kTakenBytes || text.row == nullptr || !text.row->holds(text.text)) {
    return pool_.add(text.text);
  }
  // Another long text of this row may have taken the storage already.
  if (xlsx::MallocBytes storage = text.row->take_texts()) pool_.adopt(std::move(storage));
  return text.text;
}

std::optional<SharedText> CatalogTexts::keep(const CellText& text) {
  if (text.text.empty()) return SharedText();
  if (text.shared_index) return SharedText(shared_.storage(), text.text);
  // Rows generated from one template repeat the text of the row above.
  std::string_view& last = last_kept_[text.column];
  if (text.text == last) return SharedText(pool_.storage(), last);
  std::optional<std::string_view> kept;
  if (text.text.size() < kLookedUpBytes) {
    // Cheaper to hold again than to find: the lookup's own entry would outweigh the text.
    kept = hold(text, 0);
    if (!kept) return std::nullopt;
  } else {
    const Pooled probe{text.text, hash_(text.text)};
    if (const auto found = pooled_.find(probe); found != pooled_.end()) {
      kept = found->text;
    } else {
      kept = hold(text, kPooledTextCost);
      if (!kept) return std::nullopt;
      pooled_.insert(Pooled{*kept, probe.hash});
    }
  }
  last = *kept;
  return SharedText(pool_.storage(), *kept);
}

}  // namespace quorvane
