#pragma once
// The adversarial workbooks of the hostile-workbook benchmark. Each stays under 2 MB on disk (but
// for directories too large for that);
// parts larger than 10 MiB inflated are mixed with just enough noise to deflate just below the
// inflation ratio the reader allows, so that they reach the reader whole.
#include <cstdint>
#include <filesystem>
#include <span>

namespace hostile {

struct HostileCase {
  const char* name;
  const char* what;
  void (*write)(const std::filesystem::path& path);
  // The largest file the case may write.
  std::uintmax_t max_file_bytes = 2'000'000;
};

std::span<const HostileCase> hostile_cases();

}  // namespace hostile
