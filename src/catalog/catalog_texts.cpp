#include "catalog/catalog_texts.hpp"

#include <unordered_map>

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

std::optional<std::string_view> CatalogTexts::hold(const CellText& text) {
  // The pool charges its copy; storage taken over from the row comes with its charge.
  if (text.text.size() < kTakenBytes || text.row == nullptr || !text.row->holds(text.text)) {
    const auto copy = pool_.add(text.text);
    if (!copy) return std::nullopt;
    return copy->text;
  }
  // Another long text of this row may have taken the storage already.
  if (xlsx::ChargedBytes storage = text.row->take_texts(); storage.bytes) pool_.adopt(std::move(storage));
  return text.text;
}

SharedText CatalogTexts::keep_shared(std::uint32_t index, std::string_view text) {
  // Paid for by the table, as the trimmed texts are.
  if (used_shared_.empty()) {
    used_shared_.assign(shared_.size(), false);
    used_block_bytes_.assign(shared_.block_count(), 0);
  }
  const std::uint32_t block = shared_.block_of(index);
  if (!used_shared_[index]) {
    used_shared_[index] = true;
    used_block_bytes_[block] += shared_.at(index).size();
  }
  return SharedText(shared_.block(block), text);
}

std::optional<SharedText> CatalogTexts::keep(const CellText& text) {
  if (text.text.empty()) return SharedText();
  if (text.shared_index) return keep_shared(*text.shared_index, text.text);
  // Rows generated from one template repeat the text of the row above.
  std::string_view& last = last_kept_[text.column];
  if (text.text == last) return SharedText(pool_.storage(), last);
  std::optional<std::string_view> kept;
  if (text.text.size() < kLookedUpBytes) {
    // Cheaper to hold again than to find: the lookup's own entry would outweigh the text.
    kept = hold(text);
    if (!kept) return std::nullopt;
  } else {
    const Pooled probe{text.text, hash_(text.text)};
    if (const auto found = pooled_.find(probe); found != pooled_.end()) {
      kept = found->text;
    } else {
      if (!lookups_.grow(kPooledTextCost)) return std::nullopt;
      kept = hold(text);
      if (!kept) return std::nullopt;
      pooled_.insert(Pooled{*kept, probe.hash});
    }
  }
  last = *kept;
  return SharedText(pool_.storage(), *kept);
}

void CatalogTexts::settle(PromptCatalog::SubjectMap& subjects, std::array<PromptCatalog::ModuleMap, 4>& modules) {
  // Where each moved text lay (its trimmed start, the same for every entry keeping it), and where
  // it lies now.
  std::unordered_map<const char*, std::string_view> moved;
  xlsx::BudgetCharge moved_charge(budget_);
  for (std::uint32_t index = 0; index < used_shared_.size(); ++index) {
    if (!used_shared_[index]) continue;
    const std::uint32_t block = shared_.block_of(index);
    if (used_block_bytes_[block] * 2 >= shared_.block_bytes(block)) continue;
    const std::string_view text = trimmed_shared(index);
    if (text.empty() || !moved_charge.grow(kPooledTextCost)) continue;
    const auto copy = pool_.add(text);
    if (!copy) continue;
    moved.emplace(text.data(), copy->text);
  }
  if (moved.empty()) return;
  const auto repoint = [&](SharedText& text) {
    if (text.empty()) return;
    if (const auto found = moved.find(text.view().data()); found != moved.end()) {
      text = SharedText(pool_.storage(), found->second);
    }
  };
  for (auto& [row, subject] : subjects) {
    repoint(subject.name);
    repoint(subject.body);
  }
  for (auto& map : modules) {
    for (auto& [key, entry] : map) {
      repoint(entry.name);
      repoint(entry.status);
      repoint(entry.prompt);
    }
  }
}

}  // namespace quorvane
