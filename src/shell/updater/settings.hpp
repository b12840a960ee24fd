#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/app_error.hpp"

namespace quorvane::updater {

// The updater's section of the application configuration.
struct UpdaterSettings {
  std::vector<std::string> endpoints;
  std::string pubkey;
  std::string windows_install_mode;
};

// {"endpoints": [...], "pubkey": "...", "windows": {"installMode": "passive"}} with the values
// fixed at build time.
nlohmann::json configured_updater_settings_json();

// Reads the section; every endpoint must be HTTPS and the install mode one of "basicUi", "quiet",
// "passive".
Result<UpdaterSettings> updater_settings_from_json(const nlohmann::json& section);

// The target name of the packages this build installs, e.g. "linux-x86_64".
std::string current_target();

}  // namespace quorvane::updater
