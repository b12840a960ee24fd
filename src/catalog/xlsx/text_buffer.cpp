#include "catalog/xlsx/text_buffer.hpp"

#include <algorithm>
#include <cstring>

namespace quorvane::xlsx {

namespace {
constexpr std::size_t kFirstCapacity = 256;
}

bool TextBuffer::resize_storage(std::size_t capacity) {
  if (capacity == 0) {
    bytes_.reset();
  } else {
    char* resized = static_cast<char*>(std::realloc(bytes_.get(), capacity));
    if (resized == nullptr) return false;
    (void)bytes_.release();
    bytes_.reset(resized);
  }
  capacity_ = capacity;
  return true;
}

bool TextBuffer::append(std::string_view text) {
  if (text.empty()) return true;
  if (text.size() > capacity_ - size_) {
    if (text.size() > (~std::size_t{0} >> 1) - size_) return false;
    const std::size_t needed = size_ + text.size();
    std::size_t capacity = std::max({needed, kFirstCapacity, capacity_ * 2});
    // Doubling keeps growth linear; near the limit the buffer grows only halfway into what the
    // budget has left, so that a text the budget can hold is never turned down for the slack.
    if (!budget_.fits(capacity - capacity_) && budget_.fits(needed - capacity_)) {
      capacity = needed + static_cast<std::size_t>((budget_.room() - (needed - capacity_)) / 2);
    }
    const std::size_t grown = capacity - capacity_;
    if (!budget_.charge(grown)) return false;
    if (!resize_storage(capacity)) {
      budget_.credit(grown);
      return false;
    }
  }
  std::memcpy(bytes_.get() + size_, text.data(), text.size());
  size_ += text.size();
  return true;
}

void TextBuffer::clear(std::size_t kept_bytes) {
  size_ = 0;
  if (capacity_ <= kept_bytes) return;
  const std::size_t before = capacity_;
  // Shrinking in place hardly ever fails; when it does, the storage is freed instead.
  if (!resize_storage(kept_bytes)) (void)resize_storage(0);
  budget_.credit(before - capacity_);
}

void TextBuffer::shrink_to_fit() {
  const std::size_t before = capacity_;
  if (capacity_ > size_ && resize_storage(size_)) budget_.credit(before - capacity_);
}

MallocBytes TextBuffer::take() {
  size_ = 0;
  capacity_ = 0;
  return std::move(bytes_);
}

}  // namespace quorvane::xlsx
