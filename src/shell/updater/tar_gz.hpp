#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.hpp"

namespace quorvane::updater {

struct TarFile {
  std::string path;
  std::span<const std::uint8_t> contents;  // points into the unpacked archive
};

// The unpacked bytes of a gzip stream, refusing more than `max_bytes` and cut-off streams.
Result<std::vector<std::uint8_t>> gunzip(std::span<const std::uint8_t> compressed, std::size_t max_bytes);

// The regular files of an unpacked tar archive (ustar, with GNU long names and pax paths).
Result<std::vector<TarFile>> tar_regular_files(std::span<const std::uint8_t> archive);

// The file named `executable_name` (by its last path component), or the archive's only file.
Result<TarFile> pick_executable(const std::vector<TarFile>& files, std::string_view executable_name);

}  // namespace quorvane::updater
