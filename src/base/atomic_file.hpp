#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

// Replaces the whole content of `path` with `bytes`: writes a temporary file in the same
// directory, flushes it to disk and renames it over `path`, so a crash leaves either the old or
// the new content. An existing file keeps its permission bits. The directory must exist. The
// error is the system's error text. The temporary file is named by `is_atomic_write_temp_name`
// and holds an exclusive advisory lock (flock) until the call returns, so that
// `remove_abandoned_temp_files` can tell a write under way from one that was interrupted.
std::expected<void, std::string> write_file_atomically(const std::filesystem::path& path, std::string_view bytes);

// How much longer than its target's name the name of a temporary file is (a leading "." and
// ".tmp-XXXXXX"): a target whose name is longer than NAME_MAX less this cannot be written.
inline constexpr std::size_t kAtomicWriteTempNameExtraBytes = 12;

// The target's name when `file_name` (one path component) has the form of the temporary files of
// `write_file_atomically`: a dot, the target's name, ".tmp-" and six ASCII letters or digits, as
// in ".settings.json.tmp-Q3xa9Z" (target "settings.json"); nullopt for any other name.
std::optional<std::string_view> atomic_write_temp_target(std::string_view file_name);
bool is_atomic_write_temp_name(std::string_view file_name);

struct TempFileCleanup {
  std::vector<std::filesystem::path> removed;
  std::vector<std::string> failures;  // "{path}: {reason}"
};

// Removes the temporary files that interrupted `write_file_atomically` calls (a crash, a kill)
// left directly in `directory` for one of the files named in `targets`: regular files whose
// names have the temporary form for such a target and that no writer, in this process or another,
// still holds locked. A file of that form for any other name is someone else's and stays.
// Subdirectories are not entered; symbolic links and other kinds of entries are never removed or
// followed. A directory that does not exist or cannot be listed holds nothing to remove.
TempFileCleanup remove_abandoned_temp_files(const std::filesystem::path& directory,
                                            std::span<const std::string_view> targets);

// The whole content of a regular file (links followed). Anything else is refused without waiting
// on it: a directory with "Is a directory", a named pipe, device or socket with "Is a named pipe,
// not a regular file" and the like; a path holding a NUL character with "the path holds a NUL
// character". Otherwise the error is the system's error text.
std::expected<std::string, std::string> read_whole_file(const std::filesystem::path& path);

// The error `read_whole_file` would refuse `path` with when it exists and is not a regular file
// (links followed): a check for readers that open the path themselves. nullopt for a regular file
// and for a path that cannot be looked at or holds a NUL character (opening it reports why).
std::optional<std::string> special_file_error(const std::filesystem::path& path);

// The text of a system error number ("Is a directory").
std::string system_error_text(int error_number);

}  // namespace quorvane
