/*
 * Resolves the per-user data directory in XDG order: an absolute XDG_DATA_HOME first, then HOME,
 * then the password database entry of the real user id.
 */
#include "shell/app_data_dir.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <vector>

namespace quorvane {
namespace {

std::optional<std::string> env_value(const char* name) {
  const char* value = std::getenv(name);
  // An empty variable counts as unset, so HOME="" falls through to the password database.
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

std::optional<std::string> home_from_passwd() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf answers -1 when the system sets no limit, so a fixed 16384-byte buffer is used
  // instead.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // found stays null when no entry exists for the user, which also gives nothing.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return std::nullopt;
  if (found->pw_dir == nullptr || *found->pw_dir == '\0') return std::nullopt;
  return std::string(found->pw_dir);
}

}  // namespace

std::expected<std::filesystem::path, std::string> resolve_user_app_data_dir(std::string_view identifier) {
  if (auto data_home = env_value("XDG_DATA_HOME")) {
    std::filesystem::path base(*data_home);
    // A relative value is invalid by the XDG rules and falls back to the default.
    if (base.is_absolute()) return base / identifier;
  }
  auto home = env_value("HOME");
  if (!home) home = home_from_passwd();
  if (!home) return std::unexpected(std::string("could not determine the home directory"));
  return std::filesystem::path(*home) / ".local" / "share" / identifier;
}

}  // namespace quorvane
