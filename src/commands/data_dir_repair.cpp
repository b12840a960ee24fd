#include "commands/data_dir_repair.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string>

#include "archive/stored_archive.hpp"
#include "base/atomic_file.hpp"
#include "base/log_facade.hpp"
#include "base/utf8.hpp"
#include "commands/archive_commands.hpp"
#include "shell/settings_store.hpp"

namespace quorvane {
namespace {

constexpr std::string_view kLogTarget = "quorvane::commands";
// Names tried for a damaged settings file before giving up: the stamp alone, then "-2" up to this.
constexpr int kSetAsideNames = 100;
// Every file the program writes atomically into the data directory. A temporary file of that form
// for any other name is not one of ours (the user's own editor may have left it there) and stays.
constexpr std::array<std::string_view, 3> kAtomicallyWrittenFiles = {kSettingsStoreName, kArchiveMetaFile,
                                                                     kStoredArchiveFile};

// "20261216T134500Z"
std::string utc_stamp(std::chrono::system_clock::time_point now) {
  std::time_t seconds = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(now));
  std::tm utc{};
  char text[32];
  if (::gmtime_r(&seconds, &utc) == nullptr || std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc) == 0) {
    return std::to_string(seconds);
  }
  return text;
}

// Renames `from` to `to` unless an entry named `to` exists. 0, or the system's error number
// (EEXIST when `to` is taken).
int rename_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system that cannot refuse by itself: look first.
  struct stat existing {};
  if (::lstat(to.c_str(), &existing) == 0) return EEXIST;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

void set_aside_undecodable_settings(const std::filesystem::path& data_dir, std::chrono::system_clock::time_point now) {
  const std::filesystem::path file = data_dir / kSettingsStoreName;
  auto bytes = read_whole_file(file);
  // Missing, or unreadable: an unreadable file is not known to be damaged, and the store keeps
  // refusing it with the read error.
  if (!bytes) return;
  auto decoded = parse_store_text(*bytes);
  if (decoded) return;

  const std::string problem = path_text(file) + ": " + decoded.error();
  const std::string stem = std::string(kSettingsStoreName) + ".corrupt-" + utc_stamp(now);
  for (int number = 1; number <= kSetAsideNames; ++number) {
    std::filesystem::path target = data_dir / (number == 1 ? stem : stem + "-" + std::to_string(number));
    int error = rename_without_replacing(file, target);
    if (error == EEXIST) continue;
    if (error != 0) {
      report_warning(kLogTarget, problem + " — it could not be set aside (" + system_error_text(error) +
                                     "), so settings cannot be saved");
      return;
    }
    report_warning(kLogTarget, problem + " — kept as " + path_text(target.filename()) + ", starting with empty settings");
    return;
  }
  report_warning(kLogTarget, problem + " — it could not be set aside (every name from " + stem + " to " + stem + "-" +
                                 std::to_string(kSetAsideNames) + " is taken), so settings cannot be saved");
}

void remove_interrupted_writes(const std::filesystem::path& data_dir) {
  auto cleanup = remove_abandoned_temp_files(data_dir, kAtomicallyWrittenFiles);
  if (std::size_t count = cleanup.removed.size(); count > 0) {
    report_warning(kLogTarget, "removed " + std::to_string(count) + (count == 1 ? " temporary file" : " temporary files") +
                                   " of interrupted writes from " + path_text(data_dir));
  }
  for (const auto& failure : cleanup.failures) {
    report_warning(kLogTarget, "could not remove a temporary file of an interrupted write: " + utf8_lossy(failure));
  }
}

}  // namespace

void repair_data_dir(const std::filesystem::path& data_dir, std::chrono::system_clock::time_point now) {
  remove_interrupted_writes(data_dir);
  set_aside_undecodable_settings(data_dir, now);
}

}  // namespace quorvane
