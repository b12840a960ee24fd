#include "shell/updater/installer.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include "base/file_descriptor.hpp"

namespace quorvane::updater {
namespace {

AppError install_error(std::string message) { return AppError::invalid("update_install", std::move(message)); }

std::string reason(int error) { return std::generic_category().message(error); }

// Removes the temporary file unless the rename has consumed it.
class TemporaryFile {
 public:
  explicit TemporaryFile(std::string path) : path_(std::move(path)) {}
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  const std::string& path() const { return path_; }
  void release() { path_.clear(); }

 private:
  std::string path_;
};

bool write_all(int fd, std::span<const std::uint8_t> data) {
  while (!data.empty()) {
    ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data = data.subspan(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace

Result<void> replace_file_atomically(const std::filesystem::path& target, std::span<const std::uint8_t> contents) {
  struct stat existing {};
  if (::stat(target.c_str(), &existing) != 0) {
    return std::unexpected(install_error("cannot read " + target.string() + ": " + reason(errno)));
  }
  if (!S_ISREG(existing.st_mode)) return std::unexpected(install_error(target.string() + " is not a regular file"));

  auto directory = target.parent_path();
  if (directory.empty()) directory = ".";
  std::string temporary_name = ".";
  temporary_name += target.filename().string();
  temporary_name += ".update-XXXXXX";
  std::string pattern = (directory / temporary_name).string();
  int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) {
    return std::unexpected(install_error("cannot create a file in " + directory.string() + ": " + reason(errno)));
  }
  FileDescriptor file(fd);
  TemporaryFile temporary(pattern);

  if (!write_all(file.get(), contents)) {
    return std::unexpected(install_error("cannot write " + temporary.path() + ": " + reason(errno)));
  }
  if (::fchmod(file.get(), existing.st_mode & 07777) != 0) {
    return std::unexpected(install_error("cannot set the permissions of " + temporary.path() + ": " + reason(errno)));
  }
  if (::fsync(file.get()) != 0 || file.close_now() != 0) {
    return std::unexpected(install_error("cannot write " + temporary.path() + ": " + reason(errno)));
  }
  if (::rename(temporary.path().c_str(), target.c_str()) != 0) {
    return std::unexpected(install_error("cannot replace " + target.string() + ": " + reason(errno)));
  }
  temporary.release();

  // The rename is done; syncing the directory only makes it survive a power cut.
  FileDescriptor dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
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
