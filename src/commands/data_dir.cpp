/*
 * Resolves the application data directory from the application handle, turning the shell's failure
 * text into a catalog error, and joins the stored archive's file name onto it.
 */
#include "commands/data_dir.hpp"

#include "archive/stored_archive.hpp"

namespace quorvane {

Result<std::filesystem::path> app_data_dir(const AppHandle& app) {
  auto directory = app.resolve_app_data_dir();
  if (!directory) return std::unexpected(AppError::catalog("app data dir: " + directory.error()));
  return std::move(*directory);
}

Result<std::filesystem::path> stored_archive_path(const AppHandle& app) {
  auto directory = app_data_dir(app);
  if (!directory) return std::unexpected(std::move(directory.error()));
  return *directory / kStoredArchiveFile;
}

}  // namespace quorvane
