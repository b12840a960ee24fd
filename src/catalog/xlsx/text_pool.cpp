/*
 * Copies texts into blocks charged to the budget: a short text is packed into the shared block
 * being filled, a long one gets a block of its own, and an adopted buffer joins as a block without
 * copying. Every block ends up in the shared list through keep_block, so a block's number is its
 * index there.
 */
#include "catalog/xlsx/text_pool.hpp"

#include <cstdlib>
#include <cstring>

namespace quorvane::xlsx {

std::uint32_t TextPool::keep_block(MallocBytes bytes, std::size_t size) {
  // The block is held by a shared_ptr, so block() can hand out a handle that outlives the pool.
  blocks_->list.push_back(Block{std::shared_ptr<char>(bytes.release(), FreeBytes{}), size});
  return static_cast<std::uint32_t>(blocks_->list.size() - 1);
}

std::optional<std::uint32_t> TextPool::new_block(std::size_t bytes) {
  if (!charge_.grow(bytes)) return std::nullopt;
  MallocBytes block(static_cast<char*>(std::malloc(bytes)));
  if (!block) {
    (void)charge_.resize(charge_.bytes() - bytes);
    return std::nullopt;
  }
  return keep_block(std::move(block), bytes);
}

std::optional<TextPool::Placed> TextPool::add(std::string_view text) {
  if (text.empty()) return Placed{};
  Placed placed;
  char* at = nullptr;
  // Example: kOwnBlockBytes is 4096, so a 5000-byte text gets a 5000-byte block and the block
  // being filled is untouched.
  if (text.size() > kOwnBlockBytes) {
    const auto block = new_block(text.size());
    if (!block) return std::nullopt;
    placed.block = *block;
    at = blocks_->list[*block].bytes.get();
  } else {
    // The rest of the current block is left unused and a fresh 64 KiB block is started.
    if (text.size() > free_bytes_) {
      const auto block = new_block(kBlockBytes);
      if (!block) return std::nullopt;
      filling_ = *block;
      free_ = blocks_->list[*block].bytes.get();
      free_bytes_ = kBlockBytes;
    }
    placed.block = filling_;
    at = free_;
    free_ += text.size();
    free_bytes_ -= text.size();
  }
  std::memcpy(at, text.data(), text.size());
  placed.text = std::string_view(at, text.size());
  return placed;
}

std::uint32_t TextPool::adopt(ChargedBytes bytes) {
  // The size kept is the charged capacity of the taken buffer, which may exceed the text inside
  // it.
  const auto size = static_cast<std::size_t>(bytes.charge.bytes());
  charge_.absorb(std::move(bytes.charge));
  return keep_block(std::move(bytes.bytes), size);
}

}  // namespace quorvane::xlsx
