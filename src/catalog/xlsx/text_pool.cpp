#include "catalog/xlsx/text_pool.hpp"

#include <cstdlib>
#include <cstring>
#include <new>

namespace quorvane::xlsx {

char* TextPool::new_block(std::size_t bytes) {
  MallocBytes block(static_cast<char*>(std::malloc(bytes)));
  if (!block) throw std::bad_alloc();
  blocks_->list.push_back(std::move(block));
  return blocks_->list.back().get();
}

std::string_view TextPool::add(std::string_view text) {
  if (text.empty()) return {};
  char* at = nullptr;
  if (text.size() > kBlockBytes / 4) {
    // A large text gets a block of its own, so that the block being filled wastes little.
    at = new_block(text.size());
  } else {
    if (text.size() > free_bytes_) {
      free_ = new_block(kBlockBytes);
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
