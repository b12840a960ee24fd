#pragma once

#include <expected>
#include <memory>
#include <string>

#include "archive/archive_state.hpp"
#include "base/app_error.hpp"
#include "shell/app_handle.hpp"

namespace quorvane {

// The archive state at start: the stored archive and the "archive" entry of "settings.json"
// (which opens that store for the rest of the run). Mends the data directory first
// (`repair_data_dir`).
Result<ArchiveState> initial_archive_state(AppHandle& app);

// The setup step. The window shell calls it once on the main thread when its event loop starts,
// after window "main" exists and before it delivers any command. It registers the locked archive
// state as managed state and, in automation mode, starts the detached page-reload thread.
// On error the shell writes "Failed to setup app: error encountered during setup hook: " and the
// returned text to standard error and ends the process with status 101.
std::expected<void, std::string> setup_app(const std::shared_ptr<AppHandle>& app);

}  // namespace quorvane
