#pragma once

#include <cerrno>
#include <utility>

#include <unistd.h>

namespace quorvane {

// Owns a POSIX file descriptor: closed when it goes out of scope, unless released first.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  // Hands the descriptor over to whoever closes it now.
  int release() { return std::exchange(fd_, -1); }
  // Closes now; returns 0, or the errno of the close's own failure (a deferred write error).
  int close_now() {
    const int result = ::close(std::exchange(fd_, -1));
    return result == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

}  // namespace quorvane
