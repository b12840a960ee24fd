#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "catalog/xlsx/memory_budget.hpp"
#include "catalog/xlsx/text_buffer.hpp"

namespace quorvane::xlsx {

// Texts copied into blocks that never move, each block charged to the budget when it is made. A
// text taken from the pool stays valid while a copy of storage() lives, so the pool may go away
// before the texts it handed out; the blocks are never credited, as they outlast the load. Blocks
// are small enough to come from the heap, whose memory a later read reuses.
class TextPool {
 public:
  explicit TextPool(MemoryBudget& budget) : budget_(&budget) {}
  TextPool(TextPool&&) = default;
  TextPool& operator=(TextPool&&) = default;

  // The copy; nullopt when the budget (or the machine) has no room for it.
  std::optional<std::string_view> add(std::string_view text);
  // Keeps `bytes`, storage already charged (TextBuffer::take()), as a block of the pool: texts
  // inside it then live as long as the pool's storage, without being copied.
  void adopt(MallocBytes bytes);
  const std::shared_ptr<const void>& storage() const { return storage_; }

 private:
  static constexpr std::size_t kBlockBytes = 64u << 10;
  // A text longer than this gets a block of its own, so the block being filled wastes at most
  // this much when it is left for a new one.
  static constexpr std::size_t kOwnBlockBytes = kBlockBytes / 16;
  struct Blocks {
    std::vector<MallocBytes> list;
  };
  char* new_block(std::size_t bytes);

  MemoryBudget* budget_;
  std::shared_ptr<Blocks> blocks_ = std::make_shared<Blocks>();
  std::shared_ptr<const void> storage_ = blocks_;
  char* free_ = nullptr;
  std::size_t free_bytes_ = 0;
};

}  // namespace quorvane::xlsx
