#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/app_error.hpp"
#include "shell/updater/semver.hpp"

namespace quorvane::updater {

// Where one target's package lies and its minisign signature.
struct UpdatePackage {
  std::string url;
  std::string signature;
};

// What an update manifest offers: the version with its notes and date, and the package for one
// target when the manifest lists that target.
struct UpdateManifest {
  Semver version;
  std::string version_text;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::optional<UpdatePackage> package;
};

// Reads `version`, `notes`, `pub_date` and `platforms.<target>.url` / `.signature`. A target the
// manifest does not list is no error here (an older manifest need not list it); a listed target
// without a URL or signature is.
Result<UpdateManifest> parse_manifest(std::string_view text, std::string_view target);

}  // namespace quorvane::updater
