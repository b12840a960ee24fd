#pragma once

#include "base/version.hpp"
#include "shell/app_config.hpp"

namespace quorvane {

inline constexpr std::string_view kProductName = "Quorvane";
inline constexpr std::string_view kAppVersion = kVersion;

// The application configuration: identity, window "main", flags, updater settings, package
// information, icon, permission set, page assets and page-API scripts. Constants only; a constant
// that does not parse throws (the context thread then ends abnormally).
AppConfig build_app_context(PageAssetTable assets);

// The body of the context thread: builds the configuration from the moved-in asset table.
AppConfig context_thread_main(PageAssetTable assets);

// The "updater" section of the plug-in settings.
nlohmann::json updater_settings_value();

}  // namespace quorvane
