#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

namespace quorvane::fuzz {

// One anonymous in-memory file, reachable by path, that each input overwrites: readers that take
// a path see a real file and nothing is left on disk, whatever way the run ends.
class MemoryFile {
 public:
  MemoryFile();
  ~MemoryFile();
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Replaces the whole content.
  void write(std::span<const std::uint8_t> bytes);

 private:
  int fd_ = -1;
  std::filesystem::path path_;
};

}  // namespace quorvane::fuzz
