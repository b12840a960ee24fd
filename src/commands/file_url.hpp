#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/app_error.hpp"
#include "shell/app_handle.hpp"

namespace quorvane {

// The Windows reading of a file URL (RFC 8089): a drive path ("file:///C:/My%20Docs/a.xlsx" →
// "C:\My Docs\a.xlsx"; the colon may be written "%3A"/"%3a") for no host, an empty host or
// "localhost"; a network path ("\\server\share\a.xlsx") for another host with the "file" scheme.
// Nothing when the URL has no hierarchical path, the drive is missing, a decoded segment is not
// UTF-8, or another scheme names a host.
std::optional<std::string> windows_path_from_file_url(std::string_view url);

// The Linux reading of a file URL: "/" and the percent-decoded segments for no host, an empty
// host or "localhost". Nothing for another scheme than "file", another host, or a segment that
// decodes to a "/" or a NUL byte (it would name another file than the URL does).
std::optional<std::filesystem::path> local_path_from_file_url(std::string_view url);

// A dialog's answer as a file system path: a plain path unchanged, a URL by the platform's
// reading, or "could not convert file URL to path: {url}".
Result<std::filesystem::path> file_url_to_path(const DialogFile& file);

}  // namespace quorvane
