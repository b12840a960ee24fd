#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "base/app_error.hpp"

namespace quorvane::updater {

// Writes `contents` to a temporary file beside `target`, with the target's permission bits, syncs
// it and renames it over the target in one step. On any failure the temporary file is removed and
// the target is left as it was.
Result<void> replace_file_atomically(const std::filesystem::path& target, std::span<const std::uint8_t> contents);

// The file of the running program, with symbolic links resolved; after that file has been
// replaced, the path of its replacement.
Result<std::filesystem::path> running_executable();

}  // namespace quorvane::updater
