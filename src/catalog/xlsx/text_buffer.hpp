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

// Storage handed over together with what it is charged.
struct ChargedBytes {
  MallocBytes bytes;
  BudgetCharge charge;
};

// A growable byte buffer for texts being read, its storage charged to a budget as it grows and
// given back as it shrinks. It grows with realloc, which moves a block large enough to be mapped
// on its own by remapping its pages rather than copying them, so a text of a hundred megabytes
// never needs twice its size while it arrives (a smaller block may be copied, which costs twice
// its size for a moment); and its storage can be handed over whole (take()), so the text is kept
// where it was read instead of being copied.
class TextBuffer {
 public:
  explicit TextBuffer(MemoryBudget& budget) : charge_(budget) {}
  TextBuffer(const TextBuffer&) = delete;
  TextBuffer& operator=(const TextBuffer&) = delete;

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  char* data() { return bytes_.get(); }
  std::string_view view() const { return {bytes_.get(), size_}; }

  // False when the budget or the machine has no room for it (the budget's refusal() tells which);
  // the buffer is then unchanged.
  [[nodiscard]] bool append(std::string_view text);
  // Shortens the text to `size` bytes (no more than it holds).
  void truncate(std::size_t size) { size_ = size < size_ ? size : size_; }
  // Empties the buffer; storage past `kept_bytes` is given back.
  void clear(std::size_t kept_bytes);
  // Gives back the storage past the text; the text may move.
  void shrink_to_fit();
  // The storage, with the text at its start where it was (views of it stay valid), and its charge.
  // The buffer is left empty.
  ChargedBytes take();

 private:
  std::size_t capacity() const { return static_cast<std::size_t>(charge_.bytes()); }
  // Resizes the storage to `capacity` bytes (no fewer than the text) and its charge with it; false,
  // with nothing changed, when the budget or realloc turns it down.
  bool resize_storage(std::size_t capacity);

  BudgetCharge charge_;  // the storage's capacity
  MallocBytes bytes_;
  std::size_t size_ = 0;
};

}  // namespace quorvane::xlsx
