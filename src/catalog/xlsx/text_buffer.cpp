#include "catalog/xlsx/text_buffer.hpp"

#include <cstring>

namespace quorvane::xlsx {

bool TextBuffer::append(std::string_view text) {
  if (text.empty()) return true;
  if (text.size() > capacity_ - size_) {
    std::size_t capacity = capacity_ < 256 ? 256 : capacity_;
    while (capacity - size_ < text.size()) {
      if (capacity > (~std::size_t{0} >> 1)) return false;
      capacity *= 2;
    }
    char* grown = static_cast<char*>(std::realloc(bytes_.get(), capacity));
    if (grown == nullptr) return false;
    (void)bytes_.release();
    bytes_.reset(grown);
    capacity_ = capacity;
  }
  std::memcpy(bytes_.get() + size_, text.data(), text.size());
  size_ += text.size();
  return true;
}

void TextBuffer::clear(std::size_t kept_bytes) {
  size_ = 0;
  if (capacity_ > kept_bytes) {
    bytes_.reset();
    capacity_ = 0;
  }
}

MallocBytes TextBuffer::take() {
  size_ = 0;
  capacity_ = 0;
  return std::move(bytes_);
}

}  // namespace quorvane::xlsx
