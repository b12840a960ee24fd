#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "catalog/xlsx/memory_budget.hpp"

namespace quorvane::xlsx {

// Memory from malloc, given back with free.
struct FreeBytes {
  void operator()(char* bytes) const { std::free(bytes); }
};
using MallocBytes = std::unique_ptr<char, FreeBytes>;

// A growable byte buffer for texts being read, its storage charged to a budget as it grows and
// credited as it shrinks. It grows with realloc, which moves a large buffer by remapping its
// pages rather than copying them, so a text of a hundred megabytes never needs twice its size
// while it arrives; and its storage can be handed over whole (take()), so the text is kept where
// it was read instead of being copied.
class TextBuffer {
 public:
  explicit TextBuffer(MemoryBudget& budget) : budget_(budget) {}
  TextBuffer(const TextBuffer&) = delete;
  TextBuffer& operator=(const TextBuffer&) = delete;
  ~TextBuffer() { budget_.credit(capacity_); }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  char* data() { return bytes_.get(); }
  std::string_view view() const { return {bytes_.get(), size_}; }

  // False when the budget or the machine has no room for it (budget().refusal() tells which);
  // the buffer is then unchanged.
  [[nodiscard]] bool append(std::string_view text);
  // Shortens the text to `size` bytes (no more than it holds).
  void truncate(std::size_t size) { size_ = size < size_ ? size : size_; }
  // Empties the buffer; storage past `kept_bytes` is given back.
  void clear(std::size_t kept_bytes);
  // Gives back the storage past the text; the text may move.
  void shrink_to_fit();
  // The storage, with the text at its start where it was (views of it stay valid); it stays
  // charged to the budget for as long as the load lasts. The buffer is left empty.
  MallocBytes take();

 private:
  // Resizes the storage to `capacity` bytes (no fewer than the text); false when realloc fails.
  bool resize_storage(std::size_t capacity);

  MemoryBudget& budget_;
  MallocBytes bytes_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace quorvane::xlsx
