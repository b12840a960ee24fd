#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "catalog/app_error.hpp"
#include "shell/updater/semver.hpp"

namespace quorvane::updater {

// What an update manifest offers for one target: the version with its notes and date, and the
// package's address and minisign signature.
struct UpdateManifest {
  Semver version;
  std::string version_text;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string url;
  std::string signature;
};

// Reads `version`, `notes`, `pub_date` and `platforms.<target>.url` / `.signature`.
Result<UpdateManifest> parse_manifest(std::string_view text, std::string_view target);

}  // namespace quorvane::updater
