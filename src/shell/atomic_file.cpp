/*
 * Writes and reads whole files with raw POSIX calls, wrapping each descriptor so it closes on
 * every early return. write_file_atomically creates a unique temporary beside the target, copies
 * the permission bits, then writes, fsyncs and closes it before renaming it over the target and
 * fsyncing the directory. Every failure before the rename unlinks the temporary.
 */
#include "shell/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

namespace quorvane {
namespace {

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  // Closes now and reports the close's own failure (a deferred write error).
  int close_now() {
    int result = ::close(fd_);
    fd_ = -1;
    // errno is read right after close, before anything else can overwrite it; the descriptor is
    // already forgotten, so the destructor does not close it twice.
    return result == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // A short write returns a positive count; the rest is written again from where it stopped.
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

}  // namespace

std::string system_error_text(int error_number) { return std::generic_category().message(error_number); }

std::expected<void, std::string> write_file_atomically(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::path directory = path.parent_path();
  if (directory.empty()) directory = ".";
  std::string temp_leaf = ".";
  temp_leaf += path.filename().string();
  // mkostemp replaces the six X's, and the leading dot hides the temporary; for example
  // "/d/a.json" gives "/d/.a.json.tmp-" plus six unique characters.
  temp_leaf += ".tmp-XXXXXX";
  std::string temp_name = (directory / temp_leaf).string();
  std::vector<char> temp_buffer(temp_name.begin(), temp_name.end());
  temp_buffer.push_back('\0');

  FileDescriptor file(::mkostemp(temp_buffer.data(), O_CLOEXEC));
  if (file.get() < 0) return std::unexpected(system_error_text(errno));
  const std::string temp_path(temp_buffer.data());
  auto fail = [&](int error_number) -> std::expected<void, std::string> {
    ::unlink(temp_path.c_str());
    return std::unexpected(system_error_text(error_number));
  };

  struct stat existing {};
  mode_t mode = 0644;
  // Only a regular file's bits are copied; a missing target or a non-regular one gets 0644, and
  // fchmod applies it regardless of the umask.
  if (::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) mode = existing.st_mode & 07777;
  if (::fchmod(file.get(), mode) != 0) return fail(errno);
  if (int error = write_all(file.get(), bytes); error != 0) return fail(error);
  if (::fsync(file.get()) != 0) return fail(errno);
  // Closing before the rename catches deferred write errors that would otherwise be lost.
  if (int error = file.close_now(); error != 0) return fail(error);
  if (::rename(temp_path.c_str(), path.c_str()) != 0) return fail(errno);

  // Make the rename itself durable; a failure here does not undo the replacement.
  FileDescriptor dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
  return {};
}

std::expected<std::string, std::string> read_whole_file(const std::filesystem::path& path) {
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return std::unexpected(system_error_text(errno));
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
