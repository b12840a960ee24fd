#include "shell/updater/installer.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <system_error>

#include "base/atomic_file.hpp"

namespace quorvane::updater {
namespace {

AppError install_error(std::string message) { return AppError::invalid("update_install", std::move(message)); }

}  // namespace

Result<void> replace_file_atomically(const std::filesystem::path& target, std::span<const std::uint8_t> contents) {
  // Only an existing program is replaced: its permission bits are what the new one gets.
  struct stat existing {};
  if (::stat(target.c_str(), &existing) != 0) {
    return std::unexpected(install_error("cannot read " + target.string() + ": " + system_error_text(errno)));
  }
  if (!S_ISREG(existing.st_mode)) return std::unexpected(install_error(target.string() + " is not a regular file"));

  const std::string_view bytes(reinterpret_cast<const char*>(contents.data()), contents.size());
  if (auto written = write_file_atomically(target, bytes); !written) {
    return std::unexpected(install_error("cannot replace " + target.string() + ": " + written.error()));
  }
  return {};
}

Result<std::filesystem::path> running_executable() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::unexpected(install_error("cannot find the running program: " + error.message()));
  // Once the file has been replaced, the link names the old, unlinked file this way.
  constexpr std::string_view deleted = " (deleted)";
  auto text = path.string();
  if (text.ends_with(deleted)) path = text.substr(0, text.size() - deleted.size());
  return path;
}

}  // namespace quorvane::updater
