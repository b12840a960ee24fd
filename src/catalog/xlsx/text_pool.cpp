#include "catalog/xlsx/text_pool.hpp"

#include <cstring>

namespace quorvane::xlsx {

std::string_view TextPool::add(std::string_view text) {
  if (text.empty()) return {};
  char* at = nullptr;
  if (text.size() > kBlockBytes / 4) {
    // A large text gets a block of its own, so that the block being filled wastes little.
    blocks_->list.push_back(std::make_unique_for_overwrite<char[]>(text.size()));
    at = blocks_->list.back().get();
  } else {
    if (text.size() > free_bytes_) {
      blocks_->list.push_back(std::make_unique_for_overwrite<char[]>(kBlockBytes));
      free_ = blocks_->list.back().get();
      free_bytes_ = kBlockBytes;
    }
    at = free_;
    free_ += text.size();
    free_bytes_ -= text.size();
  }
  std::memcpy(at, text.data(), text.size());
  return std::string_view(at, text.size());
}

}  // namespace quorvane::xlsx
