#include "catalog/xlsx/text_pool.hpp"

#include <cstdlib>
#include <cstring>

namespace quorvane::xlsx {

char* TextPool::new_block(std::size_t bytes) {
  if (!budget_->charge(bytes)) return nullptr;
  MallocBytes block(static_cast<char*>(std::malloc(bytes)));
  if (!block) {
    budget_->credit(bytes);
    return nullptr;
  }
  blocks_->list.push_back(std::move(block));
  return blocks_->list.back().get();
}

std::optional<std::string_view> TextPool::add(std::string_view text) {
  if (text.empty()) return std::string_view();
  char* at = nullptr;
  if (text.size() > kOwnBlockBytes) {
    at = new_block(text.size());
    if (at == nullptr) return std::nullopt;
  } else {
    if (text.size() > free_bytes_) {
      char* block = new_block(kBlockBytes);
      if (block == nullptr) return std::nullopt;
      free_ = block;
      free_bytes_ = kBlockBytes;
    }
    at = free_;
    free_ += text.size();
    free_bytes_ -= text.size();
  }
  std::memcpy(at, text.data(), text.size());
  return std::string_view(at, text.size());
}

void TextPool::adopt(MallocBytes bytes) {
  if (bytes) blocks_->list.push_back(std::move(bytes));
}

}  // namespace quorvane::xlsx
