#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "archive/archive_state.hpp"
#include "base/app_error.hpp"
#include "catalog/archive_meta.hpp"
#include "catalog/model.hpp"

namespace quorvane {

inline constexpr std::string_view kStoredArchiveFile = "prompt_archive.xlsx";
inline constexpr std::string_view kArchiveMetaFile = "archive_meta.json";

// Reads and validates the workbook, copies it into the data directory, writes the metadata file
// and replaces catalog and meta of `state` (whose lock the caller holds).
Result<ArchiveStatus> import_archive_file(ArchiveState& state, const std::filesystem::path& source,
                                          const std::filesystem::path& data_dir);

// Writes "archive_meta.json" for `meta`, or removes it when there is none.
Result<void> write_archive_meta(const std::filesystem::path& data_dir, const std::optional<ArchiveMeta>& meta);

// Deletes both stored files and empties `state` (whose lock the caller holds).
Result<ArchiveStatus> clear_stored_archive(ArchiveState& state, const std::filesystem::path& data_dir);

struct StoredArchive {
  std::optional<ArchiveMeta> meta;
  std::optional<PromptCatalog> catalog;
};

// What the data directory holds at start-up; reads only.
Result<StoredArchive> load_stored_archive(const std::filesystem::path& data_dir);

// Whole seconds since the Unix epoch, truncated; 0 before it.
std::uint64_t unix_seconds(std::chrono::system_clock::time_point time);
// The last component of `source` when it has one and it is valid UTF-8, else "prompt_archive.xlsx".
std::string original_name_of(const std::filesystem::path& source);

}  // namespace quorvane
