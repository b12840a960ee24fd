/*
 * Builds the status the page receives from the loaded archive state, writes it as compact JSON,
 * and implements the poisoning lock around the shared state. lock() returns a Guard that holds the
 * mutex for its whole lifetime. A Guard destroyed by an exception that started after it was made
 * marks the state poisoned, and every later lock() then fails.
 */
#include "archive/archive_state.hpp"

#include "catalog/lookups.hpp"

namespace quorvane {

ArchiveStatus archive_status_of(const ArchiveState& state) {
  ArchiveStatus status;
  // With no catalog the status is the default not-loaded one, even when a meta is present.
  if (!state.catalog) return status;
  status.loaded = true;
  if (state.meta) {
    status.originalName = state.meta->originalName;
    status.importedAt = state.meta->importedAt;
  }
  status.counts = catalog_counts(*state.catalog);
  status.ranges = catalog_ranges(*state.catalog);
  return status;
}

void serialize_status_ranges(const std::optional<CatalogRanges>& ranges, std::string& out) {
  if (!ranges) {
    out += "null";
    return;
  }
  serialize_catalog_ranges(*ranges, out);
}

std::string serialize_archive_status(const ArchiveStatus& status) {
  std::string out = "{\"loaded\":";
  out += status.loaded ? "true" : "false";
  out += ",\"originalName\":";
  // The replace handler writes invalid UTF-8 in the name as replacement characters instead of
  // throwing.
  out += status.originalName ? nlohmann::json(*status.originalName).dump(-1, ' ', false,
                                                                        nlohmann::json::error_handler_t::replace)
                             : "null";
  out += ",\"importedAt\":";
  out += status.importedAt ? std::to_string(*status.importedAt) : "null";
  out += ",\"counts\":";
  if (status.counts) {
    serialize_catalog_counts(*status.counts, out);
  } else {
    out += "null";
  }
  out += ",\"ranges\":";
  serialize_status_ranges(status.ranges, out);
  out += '}';
  return out;
}

SharedArchiveState::Guard::Guard(SharedArchiveState& owner, std::unique_lock<std::mutex> lock)
    : owner_(&owner), lock_(std::move(lock)), uncaught_at_start_(std::uncaught_exceptions()) {}

SharedArchiveState::Guard::~Guard() {
  // Unwinding past a holder means it ended abnormally: the state may be half changed.
  if (lock_.owns_lock() && std::uncaught_exceptions() > uncaught_at_start_) owner_->poisoned_ = true;
}

Result<SharedArchiveState::Guard> SharedArchiveState::lock() {
  std::unique_lock lock(mutex_);
  // The flag is read under the mutex, so a holder still working is waited for before poisoning is
  // seen.
  if (poisoned_) return std::unexpected(AppError::catalog(std::string(kPoisonedLockMessage)));
  return Guard(*this, std::move(lock));
}

bool SharedArchiveState::is_poisoned() const {
  std::lock_guard lock(mutex_);
  return poisoned_;
}

}  // namespace quorvane
