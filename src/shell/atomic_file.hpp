#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace quorvane {

// Replaces the whole content of `path` with `bytes`: writes a temporary file in the same
// directory, flushes it to disk and renames it over `path`, so a crash leaves either the old or
// the new content. An existing file keeps its permission bits. The directory must exist. The
// error is the system's error text.
std::expected<void, std::string> write_file_atomically(const std::filesystem::path& path, std::string_view bytes);

// The whole content of a file. The error is the system's error text.
std::expected<std::string, std::string> read_whole_file(const std::filesystem::path& path);

// The text of a system error number ("Is a directory").
std::string system_error_text(int error_number);

}  // namespace quorvane
