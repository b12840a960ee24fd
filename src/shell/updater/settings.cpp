/*
 * Builds and reads the updater's configuration section. configured_updater_settings_json fills the
 * section from build-time constants, in the same shape that updater_settings_from_json checks.
 * current_target names the packages this build fetches, taken from the compile-time platform
 * macros.
 */
#include "shell/updater/settings.hpp"

#include "shell/updater/build_config.hpp"
#include "shell/updater/https_client.hpp"

namespace quorvane::updater {
namespace {

AppError settings_error(std::string message) { return AppError::invalid("update_settings", std::move(message)); }

}  // namespace

nlohmann::json configured_updater_settings_json() {
  nlohmann::json section;
  section["endpoints"] = nlohmann::json::array({build_config::endpoint});
  section["pubkey"] = build_config::pubkey;
  // The install mode written here is the same default the reader applies when none is given.
  section["windows"] = {{"installMode", "passive"}};
  return section;
}

Result<UpdaterSettings> updater_settings_from_json(const nlohmann::json& section) {
  if (!section.is_object()) return std::unexpected(settings_error("updater settings are not an object"));
  UpdaterSettings settings;

  auto endpoints = section.find("endpoints");
  // An empty array is rejected just as a missing one is.
  if (endpoints == section.end() || !endpoints->is_array() || endpoints->empty()) {
    return std::unexpected(settings_error("updater settings have no endpoints"));
  }
  // A single non-HTTPS or non-text endpoint rejects the whole section.
  for (const auto& endpoint : *endpoints) {
    if (!endpoint.is_string() || !is_https_url(endpoint.get_ref<const std::string&>())) {
      return std::unexpected(settings_error("updater endpoints must be HTTPS addresses"));
    }
    settings.endpoints.push_back(endpoint.get<std::string>());
  }

  auto pubkey = section.find("pubkey");
  if (pubkey == section.end() || !pubkey->is_string() || pubkey->get_ref<const std::string&>().empty()) {
    return std::unexpected(settings_error("updater settings have no public key"));
  }
  settings.pubkey = pubkey->get<std::string>();

  // The default stands when "windows" is absent, is not an object or has no "installMode"; only an
  // installMode that is present is checked.
  settings.windows_install_mode = "passive";
  if (auto windows = section.find("windows"); windows != section.end() && windows->is_object()) {
    if (auto mode = windows->find("installMode"); mode != windows->end()) {
      if (!mode->is_string()) return std::unexpected(settings_error("updater install mode is not a text"));
      const auto& text = mode->get_ref<const std::string&>();
      if (text != "basicUi" && text != "quiet" && text != "passive") {
        return std::unexpected(settings_error("updater install mode \"" + text + "\" is not one of basicUi, quiet, passive"));
      }
      settings.windows_install_mode = text;
    }
  }
  return settings;
}

std::string current_target() {
#if defined(_WIN32)
  std::string os = "windows";
#elif defined(__APPLE__)
  std::string os = "darwin";
#else
  std::string os = "linux";
#endif
#if defined(__x86_64__) || defined(_M_X64)
  std::string arch = "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
  std::string arch = "aarch64";
#elif defined(__i386__) || defined(_M_IX86)
  std::string arch = "i686";
#elif defined(__arm__)
  std::string arch = "armv7";
#else
  std::string arch = "unknown";
#endif
  // Every OS other than Windows and Apple is named "linux"; for example, an Apple arm64 build
  // gives "darwin-aarch64".
  return os + "-" + arch;
}

}  // namespace quorvane::updater
