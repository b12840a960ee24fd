#include "catalog/xlsx/text_buffer.hpp"

#include <algorithm>
#include <cstring>

namespace quorvane::xlsx {

namespace {
constexpr std::size_t kFirstCapacity = 256;
}

bool TextBuffer::resize_storage(std::size_t capacity) {
  const std::size_t before = this->capacity();
  // A larger block is charged before it is taken, a smaller one given back once it is had.
  if (capacity > before && !charge_.resize(capacity)) return false;
  if (capacity == 0) {
    bytes_.reset();
  } else {
    char* resized = static_cast<char*>(std::realloc(bytes_.get(), capacity));
    if (resized == nullptr) {
      (void)charge_.resize(before);
      return false;
    }
    (void)bytes_.release();
    bytes_.reset(resized);
  }
  (void)charge_.resize(capacity);
  return true;
}

bool TextBuffer::append(std::string_view text) {
  if (text.empty()) return true;
  const std::size_t held = capacity();
  if (text.size() > held - size_) {
    if (text.size() > (~std::size_t{0} >> 1) - size_) return false;
    const std::size_t needed = size_ + text.size();
    std::size_t capacity = std::max({needed, kFirstCapacity, held * 2});
    // Doubling keeps growth linear; near the limit the buffer grows only halfway into what the
    // budget has left, so that a text the budget can hold is never turned down for the slack.
    const MemoryBudget& budget = *charge_.budget();
    if (!budget.fits(capacity - held) && budget.fits(needed - held)) {
      capacity = needed + static_cast<std::size_t>((budget.room() - (needed - held)) / 2);
    }
    if (!resize_storage(capacity)) return false;
  }
  std::memcpy(bytes_.get() + size_, text.data(), text.size());
  size_ += text.size();
  return true;
}

void TextBuffer::clear(std::size_t kept_bytes) {
  size_ = 0;
  if (capacity() <= kept_bytes) return;
  // Shrinking in place hardly ever fails; when it does, the storage is freed instead.
  if (!resize_storage(kept_bytes)) (void)resize_storage(0);
}

void TextBuffer::shrink_to_fit() {
  if (capacity() > size_) (void)resize_storage(size_);
}

ChargedBytes TextBuffer::take() {
  size_ = 0;
  ChargedBytes taken{std::move(bytes_), BudgetCharge(*charge_.budget())};
  taken.charge.absorb(std::move(charge_));
  return taken;
}

}  // namespace quorvane::xlsx
