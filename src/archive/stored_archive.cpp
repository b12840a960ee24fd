#include "archive/stored_archive.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "catalog/workbook_reader.hpp"
#include "base/atomic_file.hpp"
#include "base/log_facade.hpp"
#include "base/utf8.hpp"

namespace quorvane {
namespace {

AppError catalog_error(std::string_view prefix, std::string_view reason) {
  std::string message(prefix);
  message += reason;
  return AppError::catalog(std::move(message));
}

// The workbook reader's own words for a workbook it cannot open.
AppError workbook_open_error(const std::filesystem::path& path, std::string_view reason) {
  return catalog_error("failed to open workbook " + path_text(path) + ": ", reason);
}

// Follows links; any failure of the query counts as "no entry".
bool entry_exists(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

bool is_plain_file(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Deletes a file; a directory of that name is refused, not removed.
std::expected<void, std::string> remove_file(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) != 0) return std::unexpected(system_error_text(errno));
  return {};
}

Result<void> create_data_dir(const std::filesystem::path& data_dir) {
  std::error_code error;
  std::filesystem::create_directories(data_dir, error);
  if (error) return std::unexpected(catalog_error("failed to create data dir: ", error.message()));
  return {};
}

// The copy reads the source anew and replaces the destination in one rename, so a failed copy
// leaves the previous stored workbook whole, and importing the stored copy itself cannot
// truncate it.
std::expected<void, std::string> copy_file_replacing(const std::filesystem::path& source,
                                                     const std::filesystem::path& destination) {
  auto bytes = read_whole_file(source);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  return write_file_atomically(destination, *bytes);
}

}  // namespace

std::uint64_t unix_seconds(std::chrono::system_clock::time_point time) {
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

std::string original_name_of(const std::filesystem::path& source) {
  std::filesystem::path name = source.filename();
  if (name.empty() && source.has_relative_path()) name = source.parent_path().filename();  // "dir/name/"
  std::string text = name.string();
  if (text.empty() || text == "." || text == ".." || !is_valid_utf8(text)) return std::string(kStoredArchiveFile);
  return text;
}

Result<ArchiveStatus> import_archive_file(ArchiveState& state, const std::filesystem::path& source,
                                          const std::filesystem::path& data_dir) {
  // Only a regular file can be a workbook. Said here with the reason, before the workbook reader
  // is handed a named pipe or a device (libzip answers those with a bare "Operation not
  // supported", and a reader that opened one for reading could wait on it for good).
  if (auto special = special_file_error(source)) {
    return std::unexpected(workbook_open_error(source, *special));
  }
  auto catalog = load_catalog(source);
  if (!catalog) return std::unexpected(std::move(catalog.error()));

  if (auto created = create_data_dir(data_dir); !created) return std::unexpected(std::move(created.error()));

  const std::filesystem::path destination = data_dir / kStoredArchiveFile;
  if (auto copied = copy_file_replacing(source, destination); !copied) {
    return std::unexpected(catalog_error("failed to save archive to " + path_text(destination) + ": ", copied.error()));
  }

  ArchiveMeta meta{original_name_of(source), unix_seconds(std::chrono::system_clock::now())};
  if (auto written = write_archive_meta(data_dir, meta); !written) return std::unexpected(std::move(written.error()));

  state.catalog = std::move(*catalog);
  state.meta = std::move(meta);
  return archive_status_of(state);
}

Result<void> write_archive_meta(const std::filesystem::path& data_dir, const std::optional<ArchiveMeta>& meta) {
  if (auto created = create_data_dir(data_dir); !created) return std::unexpected(std::move(created.error()));
  const std::filesystem::path file = data_dir / kArchiveMetaFile;

  if (!meta) {
    if (!entry_exists(file)) return {};
    if (auto removed = remove_file(file); !removed) return std::unexpected(catalog_error("meta remove: ", removed.error()));
    return {};
  }

  std::string text;
  try {
    text = archive_meta_file_text(*meta);
  } catch (const std::exception& error) {
    return std::unexpected(catalog_error("meta serialize: ", error.what()));
  }
  if (auto written = write_file_atomically(file, text); !written) {
    return std::unexpected(catalog_error("meta write: ", written.error()));
  }
  return {};
}

Result<ArchiveStatus> clear_stored_archive(ArchiveState& state, const std::filesystem::path& data_dir) {
  const std::filesystem::path copy = data_dir / kStoredArchiveFile;
  if (entry_exists(copy)) {
    if (auto removed = remove_file(copy); !removed) {
      return std::unexpected(catalog_error("failed to remove archive: ", removed.error()));
    }
  }
  if (auto written = write_archive_meta(data_dir, std::nullopt); !written) {
    return std::unexpected(std::move(written.error()));
  }
  state.catalog.reset();
  state.meta.reset();
  return ArchiveStatus{};
}

Result<StoredArchive> load_stored_archive(const std::filesystem::path& data_dir) {
  StoredArchive stored;
  const std::filesystem::path meta_file = data_dir / kArchiveMetaFile;
  if (is_plain_file(meta_file)) {
    auto bytes = read_whole_file(meta_file);
    if (!bytes) return std::unexpected(catalog_error("meta read: ", bytes.error()));
    if (auto meta = parse_archive_meta_text(*bytes)) stored.meta = std::move(*meta);
  }

  const std::filesystem::path copy = data_dir / kStoredArchiveFile;
  const auto starting_empty = [](const AppError& error) {
    if (log_enabled(LogLevel::Warn)) {
      log_record(LogLevel::Warn, "quorvane::archive",
                 "stored archive failed to load (" + fmt_app_error_display(error) + "); starting empty");
    }
    return StoredArchive{};
  };
  // Checked before the workbook reader is handed it, as for an import.
  if (auto special = special_file_error(copy)) return starting_empty(workbook_open_error(copy, *special));
  if (!is_plain_file(copy)) return StoredArchive{};

  auto catalog = load_catalog(copy);
  if (!catalog) return starting_empty(catalog.error());
  stored.catalog = std::move(*catalog);
  return stored;
}

}  // namespace quorvane
