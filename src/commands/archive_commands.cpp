/*
 * Runs the archive commands against the shared archive state: each takes the state's lock, returns
 * the lock's error if that fails, and otherwise works on the locked value. Status and the two
 * compose commands only read. Clearing and importing change the stored archive in the data
 * directory, then record the change in the "archive" entry of the settings store, with the lock
 * held across both steps. Settings failures become catalog errors prefixed "store open: " or
 * "store save: ".
 */
#include "commands/archive_commands.hpp"

#include "archive/stored_archive.hpp"
#include "commands/data_dir.hpp"
#include "compose/composer.hpp"
#include "compose/random_compose.hpp"
#include "shell/settings_store.hpp"

namespace quorvane {
namespace {

AppError no_archive() { return invalid_input("no_archive", kNoArchiveMessage); }

Result<std::shared_ptr<SettingsStore>> open_settings(AppHandle& app) {
  auto store = app.settings_stores().load(kSettingsStoreName);
  if (!store) return std::unexpected(AppError::catalog("store open: " + store.error()));
  return std::move(*store);
}

Result<void> save_settings(SettingsStore& store) {
  if (auto saved = store.save(); !saved) return std::unexpected(AppError::catalog("store save: " + saved.error()));
  return {};
}

}  // namespace

Result<ArchiveStatus> archive_status(SharedArchiveState& state) {
  auto guard = state.lock();
  if (!guard) return std::unexpected(std::move(guard.error()));
  return archive_status_of(**guard);
}

Result<ComposeResult> compose_query(SharedArchiveState& state, std::string_view query) {
  auto guard = state.lock();
  if (!guard) return std::unexpected(std::move(guard.error()));
  const auto& catalog = (*guard)->catalog;
  // With no catalog loaded this returns the no_archive invalid-input error, so composing never
  // runs on an empty state; random_compose below does the same.
  if (!catalog) return std::unexpected(no_archive());
  return compose_from_query(*catalog, query);
}

Result<ComposeResult> random_compose(SharedArchiveState& state) {
  auto guard = state.lock();
  if (!guard) return std::unexpected(std::move(guard.error()));
  const auto& catalog = (*guard)->catalog;
  if (!catalog) return std::unexpected(no_archive());
  return compose_random(*catalog);
}

Result<ArchiveStatus> clear_archive(AppHandle& app, SharedArchiveState& state) {
  // The data directory is resolved before the lock is taken, so if resolving fails the function
  // returns without touching the state.
  auto data_dir = app_data_dir(app);
  if (!data_dir) return std::unexpected(std::move(data_dir.error()));

  auto guard = state.lock();
  if (!guard) return std::unexpected(std::move(guard.error()));
  auto status = clear_stored_archive(**guard, *data_dir);
  if (!status) return std::unexpected(std::move(status.error()));

  // By this point the stored archive is already cleared, yet an error from opening or saving
  // settings is still returned in place of the status.
  auto store = open_settings(app);
  if (!store) return std::unexpected(std::move(store.error()));
  (*store)->erase(kArchiveSettingsKey);
  if (auto saved = save_settings(**store); !saved) return std::unexpected(std::move(saved.error()));
  return status;
}

Result<ArchiveStatus> import_from_path(AppHandle& app, SharedArchiveState& state, const std::filesystem::path& path) {
  auto data_dir = app_data_dir(app);
  if (!data_dir) return std::unexpected(std::move(data_dir.error()));

  auto guard = state.lock();
  if (!guard) return std::unexpected(std::move(guard.error()));
  auto status = import_archive_file(**guard, path, *data_dir);
  if (!status) return std::unexpected(std::move(status.error()));

  auto store = open_settings(app);
  if (!store) return std::unexpected(std::move(store.error()));
  // Relies on a successful import_archive_file having set meta on the state; the same value goes
  // into settings here and, below, to the metadata file.
  const ArchiveMeta& meta = *(*guard)->meta;
  (*store)->set(kArchiveSettingsKey, archive_meta_to_value(meta));
  if (auto saved = save_settings(**store); !saved) return std::unexpected(std::move(saved.error()));

  (void)write_archive_meta(*data_dir, meta);  // the first write already succeeded; a failure here changes nothing
  return status;
}

}  // namespace quorvane
