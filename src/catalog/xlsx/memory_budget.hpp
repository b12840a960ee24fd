#pragma once

#include <cassert>
#include <cstdint>
#include <string>
#include <utility>

namespace quorvane::xlsx {

class BudgetCharge;

// What a workbook may make its reader hold while it is loaded. Whatever the input makes grow is
// charged here where it is allocated, by a BudgetCharge its holder owns: the XML parser's own
// memory (its buffer, the names it keeps, each open element), the buffers a value or a row is read
// into (TextBuffer), the blocks texts are kept in (TextPool), and the shared-strings table and the
// catalog's tables as they grow or are made ready for what a sheet announces (the catalog's
// entries and memos at a fixed cost each, which covers them). A charge that would pass the limit
// is turned down before the memory is taken, and the workbook is then refused whole; so a refusal
// comes before the peak. Only a charge gives back, and only what it holds: no holder can give
// back what another still holds. What is kept past the load (the catalog's texts) stays charged
// until its holder goes with the load.
class MemoryBudget {
 public:
  // What a shared string costs beyond its bytes and its place in the table (charged as the table
  // grows): the memos a reader of the table keeps per string (its trimmed text, its module key,
  // whether the catalog uses it).
  static constexpr std::uint64_t kSharedStringCost = 16;

  explicit MemoryBudget(std::uint64_t limit) : limit_(limit) {}
  MemoryBudget(const MemoryBudget&) = delete;
  MemoryBudget& operator=(const MemoryBudget&) = delete;
  // Every charge is given back before the budget goes: its holders all live within the load.
  ~MemoryBudget() { assert(used_ == 0 && "a charge outlived its budget"); }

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
  friend class BudgetCharge;

  bool take(std::uint64_t bytes) {
    if (bytes > room()) {
      exhausted_ = true;
      return false;
    }
    used_ += bytes;
    return true;
  }
  void give_back(std::uint64_t bytes) {
    assert(bytes <= used_ && "more given back than was charged");
    used_ -= bytes;
  }

  std::uint64_t limit_;
  std::uint64_t used_ = 0;
  bool exhausted_ = false;
};

// What one holder has charged to a budget. It is resized to what the holder holds, charging or
// giving back only the difference, and gives back exactly what it holds when it goes. A charge
// without a budget counts nothing.
class BudgetCharge {
 public:
  BudgetCharge() = default;
  explicit BudgetCharge(MemoryBudget& budget) : budget_(&budget) {}
  BudgetCharge(BudgetCharge&& other) noexcept : budget_(other.budget_), bytes_(std::exchange(other.bytes_, 0)) {}
  BudgetCharge& operator=(BudgetCharge&& other) noexcept {
    if (this != &other) {
      release();
      budget_ = other.budget_;
      bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
  }
  BudgetCharge(const BudgetCharge&) = delete;
  BudgetCharge& operator=(const BudgetCharge&) = delete;
  ~BudgetCharge() { release(); }

  // Holds `bytes` in all. Growing charges the difference and is false, with nothing changed, when
  // the budget has no room for it; shrinking always succeeds.
  [[nodiscard]] bool resize(std::uint64_t bytes) {
    if (bytes > bytes_) {
      if (budget_ != nullptr && !budget_->take(bytes - bytes_)) return false;
    } else if (budget_ != nullptr) {
      budget_->give_back(bytes_ - bytes);
    }
    bytes_ = bytes;
    return true;
  }
  // Holds `bytes` more; false, with nothing changed, when the budget has no room for them.
  [[nodiscard]] bool grow(std::uint64_t bytes) {
    return bytes <= ~std::uint64_t{0} - bytes_ && resize(bytes_ + bytes);
  }
  // Takes over what `other`, a charge to the same budget, holds.
  void absorb(BudgetCharge&& other) {
    assert((other.bytes_ == 0 || other.budget_ == budget_) && "a charge absorbed from another budget");
    bytes_ += std::exchange(other.bytes_, 0);
  }
  // Gives back all it holds.
  void release() {
    if (budget_ != nullptr) budget_->give_back(bytes_);
    bytes_ = 0;
  }

  std::uint64_t bytes() const { return bytes_; }
  MemoryBudget* budget() const { return budget_; }

 private:
  MemoryBudget* budget_ = nullptr;
  std::uint64_t bytes_ = 0;
};

}  // namespace quorvane::xlsx
