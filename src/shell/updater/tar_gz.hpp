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
  std::vector<std::uint8_t> contents;
};

// The executable in an update package, a gzip-compressed tar archive (ustar, GNU or pax): the
// regular file named `executable_name` (by its last path component), or the archive's only regular
// file. Directories, links, devices and sparse files are passed over; entry names are only compared,
// never used as paths. A damaged or cut-off gzip stream (its CRC and length are checked), a damaged
// or cut-off tar archive, and a stream that unpacks to more than `max_unpacked_bytes` are errors.
Result<TarFile> unpack_executable(std::span<const std::uint8_t> package, std::string_view executable_name,
                                  std::uint64_t max_unpacked_bytes);

}  // namespace quorvane::updater
