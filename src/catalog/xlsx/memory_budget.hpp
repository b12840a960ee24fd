#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

namespace quorvane::xlsx {

// What a workbook may make its reader hold while it is loaded. Whatever the input makes grow is
// charged here as it grows and credited as it shrinks or is freed: the XML parser's own memory
// (its buffer, the names it keeps, each open element), the buffers a value or a row is read into
// (TextBuffer), the blocks texts are kept in (TextPool), and the shared-strings table and the
// catalog's tables as they grow or are made ready for what a sheet announces (the catalog's
// entries and memos at a fixed cost each, which covers them). A charge that would pass the limit is
// turned down before the memory is taken, and the workbook is then refused whole; so a refusal
// comes before the peak, and a holder built on these pieces is counted without a charge of its own.
// What is kept past the load (the catalog's texts) is charged and never credited: the budget ends
// with the load.
class MemoryBudget {
 public:
  // What a shared string costs beyond its bytes and its place in the table (charged as the table
  // grows): the memos a reader of the table keeps per string (its trimmed text, its module key).
  static constexpr std::uint64_t kSharedStringCost = 16;

  explicit MemoryBudget(std::uint64_t limit) : limit_(limit) {}
  MemoryBudget(const MemoryBudget&) = delete;
  MemoryBudget& operator=(const MemoryBudget&) = delete;

  // Counts `bytes` more as held; false, with nothing counted, when they would pass the limit.
  [[nodiscard]] bool charge(std::uint64_t bytes) {
    if (bytes > room()) {
      exhausted_ = true;
      return false;
    }
    used_ += bytes;
    return true;
  }
  void credit(std::uint64_t bytes) { used_ -= std::min(used_, bytes); }
  // Whether `bytes` more could be held.
  bool fits(std::uint64_t bytes) const { return bytes <= room(); }
  std::uint64_t room() const { return limit_ - used_; }
  std::uint64_t used() const { return used_; }
  std::uint64_t limit() const { return limit_; }

  // True once a charge was turned down.
  bool exhausted() const { return exhausted_; }
  std::string exceeded() const {
    return "the memory held passes " + std::to_string(limit_) + " bytes, the most a workbook of this size may hold";
  }
  // Why memory could not be had: the budget's reason once a charge was turned down, else the
  // machine's.
  std::string refusal() const { return exhausted_ ? exceeded() : std::string("out of memory"); }

 private:
  std::uint64_t limit_;
  std::uint64_t used_ = 0;
  bool exhausted_ = false;
};

}  // namespace quorvane::xlsx
