/*
 * Builds the archive state the app starts with and hands it to the shell. initial_archive_state
 * finds the data directory, repairs it, and loads the stored archive. It then takes the archive's
 * metadata from the settings entry, or else from the stored archive, or else builds it from the
 * stored archive's file name. setup_app wraps that state in SharedArchiveState for managed state
 * and, in automation mode, starts the reload thread.
 */
#include "commands/setup.hpp"

#include <chrono>
#include <system_error>
#include <thread>

#include "archive/stored_archive.hpp"
#include "commands/data_dir.hpp"
#include "commands/archive_commands.hpp"
#include "commands/data_dir_repair.hpp"
#include "commands/e2e.hpp"
#include "base/log_facade.hpp"
#include "shell/managed_state.hpp"
#include "shell/settings_store.hpp"
#include "base/utf8.hpp"

namespace quorvane {
namespace {

// The "archive" entry of "settings.json", when it is there and decodes.
std::optional<ArchiveMeta> settings_entry(AppHandle& app) {
  // Nothing comes back when the store cannot be loaded or has no "archive" key; neither counts as
  // an error.
  auto store = app.settings_stores().load(kSettingsStoreName);
  if (!store) return std::nullopt;
  auto value = (*store)->get(kArchiveSettingsKey);
  if (!value) return std::nullopt;
  // Starts as a failure, so a value that is neither an object nor an array is treated like one
  // that does not decode.
  std::expected<ArchiveMeta, std::string> decoded = std::unexpected(std::string());
  if (value->is_object()) {
    decoded = archive_meta_from_value(*value);
  } else if (value->is_array()) {
    decoded = archive_meta_from_array_value(*value);
  }
  if (!decoded) return std::nullopt;
  return std::move(*decoded);
}

}  // namespace

Result<ArchiveState> initial_archive_state(AppHandle& app) {
  auto data_dir = app_data_dir(app);
  if (!data_dir) return std::unexpected(std::move(data_dir.error()));
  // Before anything in the directory is read or the settings store is opened for the run.
  repair_data_dir(*data_dir, std::chrono::system_clock::now());
  auto stored = load_stored_archive(*data_dir);
  if (!stored) return std::unexpected(std::move(stored.error()));
  // Read before the catalog test, so the settings store is opened even when no archive is stored.
  auto entry = settings_entry(app);

  ArchiveState state;
  // Without a stored catalog the default state is returned, and any settings entry or stored
  // metadata is dropped.
  if (!stored->catalog) return state;

  if (entry) {
    state.meta = std::move(*entry);
  } else if (stored->meta) {
    state.meta = std::move(stored->meta);
  } else {
    auto path = stored_archive_path(app);
    if (!path) return std::unexpected(std::move(path.error()));
    std::string name = path->filename().string();
    // An empty file name or one that is not UTF-8 falls back to kStoredArchiveFile; the second
    // field starts at 0.
    state.meta = ArchiveMeta{name.empty() || !is_valid_utf8(name) ? std::string(kStoredArchiveFile) : name, 0};
  }
  if (log_enabled(LogLevel::Info)) {
    // The path is looked up only when Info logging is on, yet a failure here still fails the whole
    // call.
    auto path = stored_archive_path(app);
    if (!path) return std::unexpected(std::move(path.error()));
    log_record(LogLevel::Info, "quorvane::commands", "loaded prompt archive from " + utf8_lossy(path->string()));
  }
  state.catalog = std::move(stored->catalog);
  return state;
}

std::expected<void, std::string> setup_app(const std::shared_ptr<AppHandle>& app) {
  auto state = initial_archive_state(*app);
  // The shell receives text rather than an AppError, so the error is rendered here.
  if (!state) return std::unexpected(fmt_app_error_display(state.error()));
  (void)app->managed_state().manage(std::make_shared<SharedArchiveState>(std::move(*state)));

  if (is_e2e_enabled()) {
    try {
      // std::thread copies the shared_ptr, so the app handle stays alive for as long as the
      // detached thread runs.
      std::thread(e2e_reload_thread, app).detach();
    } catch (const std::system_error& error) {
      return std::unexpected(std::string("failed to spawn the automation reload thread: ") + error.what());
    }
  }
  return {};
}

}  // namespace quorvane
