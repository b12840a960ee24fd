#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace quorvane {

// The per-user data directory of `identifier` on Linux: $XDG_DATA_HOME/{identifier}, or
// ~/.local/share/{identifier} when XDG_DATA_HOME is unset, empty or not absolute. The environment
// is read anew at every call. The error is a reason text without prefix.
std::expected<std::filesystem::path, std::string> resolve_user_app_data_dir(std::string_view identifier);

}  // namespace quorvane
