#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "archive/archive_state.hpp"
#include "base/app_error.hpp"
#include "shell/app_handle.hpp"

namespace quorvane {

inline constexpr std::chrono::milliseconds E2E_RELOAD_DELAY{300};
inline constexpr std::string_view kE2eFlagScript = "window.__QUORVANE_E2E__ = true;";

// Automation mode: QUORVANE_E2E holds exactly "1". Read anew at every call.
bool is_e2e_enabled();

// An absolute URL as text, or the parser's reason ("relative URL without a base", …).
std::expected<std::string, std::string> parse_address(std::string_view text);

// Body of the detached thread the setup step starts in automation mode: waits, then posts
// `reload_frontend_closure` to the main thread. Failures are dropped.
void e2e_reload_thread(std::shared_ptr<AppHandle> app);
// Runs on the main thread: navigates window "main" to the start address, then sets the page flag.
std::function<void()> reload_frontend_closure(std::shared_ptr<AppHandle> app);

// Command bodies.
Result<void> e2e_reload_frontend(AppHandle& app);
Result<ArchiveStatus> import_archive_from_path(AppHandle& app, SharedArchiveState& state, std::string path);

}  // namespace quorvane
