/*
 * Backs MemoryFile with a memfd named by its /proc/self/fd path, so a reader opening that path
 * sees exactly what the last `write` left.
 */
#include "support/memory_file.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "support/fuzz_check.hpp"

namespace quorvane::fuzz {

MemoryFile::MemoryFile() : fd_(memfd_create("quorvane-fuzz-input", MFD_CLOEXEC)) {
  require(fd_ >= 0, "memfd_create");
  path_ = "/proc/self/fd/" + std::to_string(fd_);
}

MemoryFile::~MemoryFile() { close(fd_); }

void MemoryFile::write(std::span<const std::uint8_t> bytes) {
  // Truncating first means a 10-byte input after a 100-byte one leaves no stale 90-byte tail.
  require(ftruncate(fd_, 0) == 0, "truncate the input file");
  std::size_t done = 0;
  while (done < bytes.size()) {
    // pwrite at offset `done` resumes after a short write.
    const ssize_t wrote = pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    require(wrote > 0, "write the input file");
    done += static_cast<std::size_t>(wrote);
  }
}

}  // namespace quorvane::fuzz
