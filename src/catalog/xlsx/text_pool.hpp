#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

#include "catalog/xlsx/text_buffer.hpp"

namespace quorvane::xlsx {

// Texts copied into blocks that never move. A text taken from the pool stays valid while a copy of
// storage() lives, so the pool may go away before the texts it handed out. Blocks are small enough
// to come from the heap, whose memory a later read reuses.
class TextPool {
 public:
  TextPool() = default;
  TextPool(TextPool&&) = default;
  TextPool& operator=(TextPool&&) = default;

  std::string_view add(std::string_view text);
  // Keeps `bytes` as a block of the pool: texts inside it then live as long as the pool's
  // storage, without being copied.
  void adopt(MallocBytes bytes);
  const std::shared_ptr<const void>& storage() const { return storage_; }

 private:
  static constexpr std::size_t kBlockBytes = 64u << 10;
  struct Blocks {
    std::vector<MallocBytes> list;
  };
  char* new_block(std::size_t bytes);

  std::shared_ptr<Blocks> blocks_ = std::make_shared<Blocks>();
  std::shared_ptr<const void> storage_ = blocks_;
  char* free_ = nullptr;
  std::size_t free_bytes_ = 0;
};

}  // namespace quorvane::xlsx
