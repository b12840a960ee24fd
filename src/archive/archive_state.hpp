#pragma once

#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <string>

#include "base/app_error.hpp"
#include "catalog/archive_meta.hpp"
#include "catalog/model.hpp"

namespace quorvane {

// The archive the application has loaded. Writers keep both fields present or both absent.
struct ArchiveState {
  std::optional<ArchiveMeta> meta;
  std::optional<PromptCatalog> catalog;
};

// What the archive commands answer to the page.
struct ArchiveStatus {
  bool loaded = false;
  std::optional<std::string> originalName;
  std::optional<std::uint64_t> importedAt;
  std::optional<CatalogCounts> counts;
  std::optional<CatalogRanges> ranges;
};

// The status of a state: loaded only with a catalog; name and time only with a meta as well.
ArchiveStatus archive_status_of(const ArchiveState& state);

// One compact line, five keys always present in order, absent values as null.
std::string serialize_archive_status(const ArchiveStatus& status);
// null, or the compact ranges object.
void serialize_status_ranges(const std::optional<CatalogRanges>& ranges, std::string& out);

inline constexpr std::string_view kPoisonedLockMessage = "poisoned lock: another task failed inside";

// The archive state behind the one lock of the application. A holder that ends abnormally (an
// exception leaves its scope while it holds the guard) poisons the lock for good; every later
// `lock()` answers the poisoned-lock error without touching the state.
class SharedArchiveState {
 public:
  class Guard {
   public:
    Guard(Guard&& other) noexcept = default;
    Guard& operator=(Guard&&) = delete;
    ~Guard();
    ArchiveState& operator*() const { return owner_->state_; }
    ArchiveState* operator->() const { return &owner_->state_; }

   private:
    friend class SharedArchiveState;
    Guard(SharedArchiveState& owner, std::unique_lock<std::mutex> lock);
    SharedArchiveState* owner_;
    std::unique_lock<std::mutex> lock_;
    int uncaught_at_start_;
  };

  SharedArchiveState() = default;
  explicit SharedArchiveState(ArchiveState initial) : state_(std::move(initial)) {}

  // Waits until the lock is free; never gives up.
  Result<Guard> lock();
  bool is_poisoned() const;

 private:
  mutable std::mutex mutex_;
  bool poisoned_ = false;  // guarded by mutex_
  ArchiveState state_;
};

}  // namespace quorvane
