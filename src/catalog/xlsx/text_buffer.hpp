#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <string_view>

namespace quorvane::xlsx {

// Memory from malloc, given back with free.
struct FreeBytes {
  void operator()(char* bytes) const { std::free(bytes); }
};
using MallocBytes = std::unique_ptr<char, FreeBytes>;

// A growable byte buffer for texts being read. It grows with realloc, which moves a large buffer
// by remapping its pages rather than copying them, so a text of a hundred megabytes never needs
// twice its size while it arrives; and its storage can be handed over whole (take()), so the text
// is kept where it was read instead of being copied.
class TextBuffer {
 public:
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  char* data() { return bytes_.get(); }
  std::string_view view() const { return {bytes_.get(), size_}; }

  // False when memory runs out; the buffer is then unchanged.
  [[nodiscard]] bool append(std::string_view text);
  // Shortens the text to `size` bytes (no more than it holds).
  void truncate(std::size_t size) { size_ = size < size_ ? size : size_; }
  // Empties the buffer; storage past `kept_bytes` is given back.
  void clear(std::size_t kept_bytes);
  // The storage, with the text at its start; the buffer is left empty.
  MallocBytes take();

 private:
  MallocBytes bytes_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace quorvane::xlsx
