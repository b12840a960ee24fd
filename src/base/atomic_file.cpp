#include "base/atomic_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

#include "base/file_descriptor.hpp"

namespace quorvane {
namespace {

// Temporary files are ".{target}" + kTempMarker + what mkostemp puts in place of its "XXXXXX".
constexpr std::string_view kTempMarker = ".tmp-";
constexpr std::size_t kTempUniqueLength = 6;
static_assert(1 + kTempMarker.size() + kTempUniqueLength == kAtomicWriteTempNameExtraBytes);

bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

// The system would take such a path only up to the NUL, and so name another file.
bool holds_nul(const std::filesystem::path& path) { return path.native().find('\0') != std::string::npos; }
constexpr std::string_view kNulInPathText = "the path holds a NUL character";

// What a reader of whole files answers for an entry of another kind; a directory keeps the
// system's own text.
std::string not_regular_file_text(mode_t mode) {
  if (S_ISDIR(mode)) return system_error_text(EISDIR);
  std::string_view kind = "a special file";
  if (S_ISFIFO(mode)) {
    kind = "a named pipe";
  } else if (S_ISCHR(mode)) {
    kind = "a character device";
  } else if (S_ISBLK(mode)) {
    kind = "a block device";
  } else if (S_ISSOCK(mode)) {
    kind = "a socket";
  }
  std::string text = "Is ";
  text.append(kind).append(", not a regular file");
  return text;
}

}  // namespace

std::string system_error_text(int error_number) { return std::generic_category().message(error_number); }

std::expected<void, std::string> write_file_atomically(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::path directory = path.parent_path();
  if (directory.empty()) directory = ".";
  std::string temp_leaf = ".";
  temp_leaf += path.filename().string();
  temp_leaf += kTempMarker;
  temp_leaf.append(kTempUniqueLength, 'X');
  std::string temp_name = (directory / temp_leaf).string();
  std::vector<char> temp_buffer(temp_name.begin(), temp_name.end());
  temp_buffer.push_back('\0');

  FileDescriptor file(::mkostemp(temp_buffer.data(), O_CLOEXEC));
  if (file.get() < 0) return std::unexpected(system_error_text(errno));
  const std::string temp_path(temp_buffer.data());
  // A second descriptor of the same open file keeps the lock after `file` is closed, until the
  // rename below is done. Without the lock the write still works; only a cleanup at another
  // program's start could then take the file for an abandoned one.
  FileDescriptor writing(::fcntl(file.get(), F_DUPFD_CLOEXEC, 0));
  if (writing.get() >= 0) (void)::flock(writing.get(), LOCK_EX | LOCK_NB);
  auto fail = [&](int error_number) -> std::expected<void, std::string> {
    ::unlink(temp_path.c_str());
    return std::unexpected(system_error_text(error_number));
  };

  struct stat existing {};
  mode_t mode = 0644;
  if (::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) mode = existing.st_mode & 07777;
  if (::fchmod(file.get(), mode) != 0) return fail(errno);
  if (int error = write_all(file.get(), bytes); error != 0) return fail(error);
  if (::fsync(file.get()) != 0) return fail(errno);
  if (int error = file.close_now(); error != 0) return fail(error);
  if (::rename(temp_path.c_str(), path.c_str()) != 0) return fail(errno);

  // Make the rename itself durable; a failure here does not undo the replacement.
  FileDescriptor dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
  return {};
}

std::optional<std::string_view> atomic_write_temp_target(std::string_view file_name) {
  constexpr std::size_t tail_length = kTempMarker.size() + kTempUniqueLength;
  if (file_name.size() < 2 + tail_length || file_name.front() != '.') return std::nullopt;
  std::string_view target = file_name.substr(1, file_name.size() - 1 - tail_length);
  std::string_view tail = file_name.substr(file_name.size() - tail_length);
  if (target == "." || target == ".." || !tail.starts_with(kTempMarker) ||
      !std::ranges::all_of(tail.substr(kTempMarker.size()), is_ascii_alnum)) {
    return std::nullopt;
  }
  return target;
}

bool is_atomic_write_temp_name(std::string_view file_name) { return atomic_write_temp_target(file_name).has_value(); }

TempFileCleanup remove_abandoned_temp_files(const std::filesystem::path& directory,
                                            std::span<const std::string_view> targets) {
  TempFileCleanup result;
  FileDescriptor dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return result;

  std::vector<std::string> candidates;
  {
    // The listing takes over a descriptor of its own; `dir` stays for the calls below.
    int listing_fd = ::fcntl(dir.get(), F_DUPFD_CLOEXEC, 0);
    if (listing_fd < 0) return result;
    std::unique_ptr<DIR, int (*)(DIR*)> listing(::fdopendir(listing_fd), ::closedir);
    if (!listing) {
      ::close(listing_fd);
      return result;
    }
    while (const dirent* entry = ::readdir(listing.get())) {
      auto target = atomic_write_temp_target(entry->d_name);
      if (target && std::ranges::find(targets, *target) != targets.end()) candidates.emplace_back(entry->d_name);
    }
  }

  for (const auto& name : candidates) {
    std::filesystem::path path = directory / name;
    // O_NOFOLLOW: a symbolic link of that name fails to open and is left alone.
    FileDescriptor file(::openat(dir.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.get() < 0) {
      int error = errno;
      if (error != ELOOP && error != ENOENT) result.failures.push_back(path.string() + ": " + system_error_text(error));
      continue;
    }
    struct stat opened {};
    if (::fstat(file.get(), &opened) != 0 || !S_ISREG(opened.st_mode)) continue;
    if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) continue;  // still being written
    // Remove the name only while it still leads to the file that was checked and locked.
    struct stat named {};
    if (::fstatat(dir.get(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || named.st_dev != opened.st_dev ||
        named.st_ino != opened.st_ino) {
      continue;
    }
    if (::unlinkat(dir.get(), name.c_str(), 0) != 0) {
      int error = errno;
      result.failures.push_back(path.string() + ": " + system_error_text(error));
      continue;
    }
    result.removed.push_back(std::move(path));
  }
  return result;
}

std::optional<std::string> special_file_error(const std::filesystem::path& path) {
  if (holds_nul(path)) return std::nullopt;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode)) return std::nullopt;
  return not_regular_file_text(info.st_mode);
}

std::expected<std::string, std::string> read_whole_file(const std::filesystem::path& path) {
  if (holds_nul(path)) return std::unexpected(std::string(kNulInPathText));
  // Without O_NONBLOCK, opening a named pipe waits for a writer that may never come; for the
  // regular file that is all this reads, the flag changes nothing.
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (file.get() < 0) return std::unexpected(system_error_text(errno));
  struct stat opened {};
  if (::fstat(file.get(), &opened) != 0) return std::unexpected(system_error_text(errno));
  if (!S_ISREG(opened.st_mode)) return std::unexpected(not_regular_file_text(opened.st_mode));
  std::string content;
  char buffer[65536];
  for (;;) {
    ssize_t got = ::read(file.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(system_error_text(errno));
    }
    if (got == 0) break;
    content.append(buffer, static_cast<std::size_t>(got));
  }
  return content;
}

}  // namespace quorvane
