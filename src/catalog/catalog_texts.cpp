#include "catalog/catalog_texts.hpp"

#include <algorithm>
#include <cstring>
#include <variant>

#include "catalog/workbook_reader.hpp"

namespace quorvane {

namespace {

constexpr std::uint64_t kUnknown = ~std::uint64_t{0};
// What a pooled text holds beyond its bytes: its place in the set that finds it again.
constexpr std::uint64_t kPooledTextCost = 48;
constexpr std::size_t kBlockBytes = 64u << 10;

}  // namespace

std::string_view CatalogTexts::trimmed_shared(std::uint32_t index) {
  // Paid for by the table: each shared string is spent with room for this memo.
  if (trimmed_.empty()) trimmed_.assign(shared_.size(), kUnknown);
  const std::string_view all(*shared_.storage());
  std::uint64_t& memo = trimmed_[index];
  if (memo == kUnknown) {
    const std::string_view text = trim_white_space(shared_.at(index));
    memo = (static_cast<std::uint64_t>(text.data() - all.data()) << 32) | text.size();
  }
  return all.substr(memo >> 32, memo & 0xFFFF'FFFFu);
}

CellText CatalogTexts::read(const xlsx::SheetRow& row, std::uint32_t column) {
  if (const auto index = row.shared_index(column)) return {trimmed_shared(*index), index};
  const xlsx::CellValue cell = row.cell(column);
  if (const auto* text = std::get_if<std::string_view>(&cell)) return {trim_white_space(*text), std::nullopt};
  std::string& formatted = formatted_[column];
  formatted = cell_text(cell);
  return {formatted, std::nullopt};
}

std::optional<SharedText> CatalogTexts::keep(const CellText& text) {
  if (text.text.empty()) return SharedText();
  if (text.shared_index) return SharedText(shared_.storage(), text.text);
  return pooled(text.text);
}

char* CatalogTexts::allocate(std::size_t size) {
  // A large text gets a block of its own, so that the block being filled wastes little.
  if (size > kBlockBytes / 4) {
    blocks_->list.push_back(std::make_unique_for_overwrite<char[]>(size));
    return blocks_->list.back().get();
  }
  if (size > free_bytes_) {
    blocks_->list.push_back(std::make_unique_for_overwrite<char[]>(kBlockBytes));
    free_ = blocks_->list.back().get();
    free_bytes_ = kBlockBytes;
  }
  char* at = free_;
  free_ += size;
  free_bytes_ -= size;
  return at;
}

std::optional<SharedText> CatalogTexts::pooled(std::string_view text) {
  if (const auto found = pooled_.find(text); found != pooled_.end()) return SharedText(blocks_, *found);
  if (!budget_.spend(text.size() + kPooledTextCost)) return std::nullopt;
  char* at = allocate(text.size());
  std::memcpy(at, text.data(), text.size());
  const std::string_view kept(at, text.size());
  pooled_.insert(kept);
  return SharedText(blocks_, kept);
}

}  // namespace quorvane
