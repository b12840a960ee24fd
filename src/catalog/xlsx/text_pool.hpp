#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "catalog/xlsx/memory_budget.hpp"
#include "catalog/xlsx/text_buffer.hpp"

namespace quorvane::xlsx {

// Texts copied into blocks that never move, each block charged to the budget when it is made and
// given back when the pool goes (with the load). A text taken from the pool stays valid while a
// copy of storage() lives, or of block() for the block it lies in, so the pool may go away before
// the texts it handed out, and a block nobody holds goes with it. Blocks are small enough to come
// from the heap, whose memory a later read reuses.
class TextPool {
 public:
  // A text in the pool, and the block it lies in.
  struct Placed {
    std::string_view text;
    std::uint32_t block = 0;
  };

  explicit TextPool(MemoryBudget& budget) : charge_(budget) {}
  TextPool(TextPool&&) = default;
  TextPool& operator=(TextPool&&) = default;

  // The copy; nullopt when the budget (or the machine) has no room for it.
  std::optional<Placed> add(std::string_view text);
  // Keeps `bytes`, with their charge (TextBuffer::take()), as a block of the pool: texts inside it
  // then live as long as the pool's storage, without being copied. Gives the block's number.
  std::uint32_t adopt(ChargedBytes bytes);

  // Every block, now and later.
  const std::shared_ptr<const void>& storage() const { return storage_; }
  // One block alone, and where its bytes start.
  std::shared_ptr<const void> block(std::uint32_t number) const { return blocks_->list[number].bytes; }
  const char* block_data(std::uint32_t number) const { return blocks_->list[number].bytes.get(); }
  // The bytes of a block that texts fill.
  std::size_t block_bytes(std::uint32_t number) const {
    return number == filling_ && free_ != nullptr ? kBlockBytes - free_bytes_ : blocks_->list[number].size;
  }
  std::size_t block_count() const { return blocks_->list.size(); }

 private:
  static constexpr std::size_t kBlockBytes = 64u << 10;
  // A text longer than this gets a block of its own, so the block being filled wastes at most
  // this much when it is left for a new one.
  static constexpr std::size_t kOwnBlockBytes = kBlockBytes / 16;
  struct Block {
    std::shared_ptr<char> bytes;
    std::size_t size = 0;
  };
  struct Blocks {
    std::vector<Block> list;
  };
  // The number of a new block of `bytes`; nullopt when the budget or the machine has no room.
  std::optional<std::uint32_t> new_block(std::size_t bytes);
  std::uint32_t keep_block(MallocBytes bytes, std::size_t size);

  BudgetCharge charge_;  // every block's bytes
  std::shared_ptr<Blocks> blocks_ = std::make_shared<Blocks>();
  std::shared_ptr<const void> storage_ = blocks_;
  std::uint32_t filling_ = 0;  // the block short texts go into
  char* free_ = nullptr;
  std::size_t free_bytes_ = 0;
};

}  // namespace quorvane::xlsx
