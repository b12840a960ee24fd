#pragma once

#include <filesystem>
#include <string_view>

#include "archive/archive_state.hpp"
#include "base/app_error.hpp"
#include "compose/compose_result.hpp"
#include "shell/app_handle.hpp"

namespace quorvane {

inline constexpr std::string_view kSettingsStoreName = "settings.json";
inline constexpr std::string_view kArchiveSettingsKey = "archive";
inline constexpr std::string_view kNoArchiveMessage = "no archive loaded — upload an .xlsx prompt archive first";

Result<ArchiveStatus> archive_status(SharedArchiveState& state);
Result<ArchiveStatus> clear_archive(AppHandle& app, SharedArchiveState& state);
Result<ComposeResult> compose_query(SharedArchiveState& state, std::string_view query);
Result<ComposeResult> random_compose(SharedArchiveState& state);

// The import shared by the dialog command and the automation command: the stored archive, the
// "archive" settings entry and the second metadata write, all under one hold of the lock.
Result<ArchiveStatus> import_from_path(AppHandle& app, SharedArchiveState& state, const std::filesystem::path& path);

}  // namespace quorvane
