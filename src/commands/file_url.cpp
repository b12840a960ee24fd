/*
 * Converts file URLs returned by the dialogs into file system paths, with uriparser doing the
 * parsing. parse_url reduces a URL to a lower-case scheme, an optional host, a hierarchical flag
 * and raw path segments. The two converters then decode the segments and join them: with
 * backslashes and a drive or UNC prefix for Windows, or with slashes for a local POSIX path.
 */
#include "commands/file_url.hpp"

#include <uriparser/Uri.h>

#include <cctype>
#include <memory>
#include <vector>

#include "base/utf8.hpp"

namespace quorvane {
namespace {

struct ParsedUrl {
  std::string scheme;  // lower case
  std::optional<std::string> host;  // nullopt: no authority
  bool hierarchical = false;
  std::vector<std::string> segments;  // raw, still percent-encoded
};

std::string range_text(const UriTextRangeA& range) {
  if (range.first == nullptr || range.afterLast == nullptr) return {};
  return std::string(range.first, range.afterLast);
}

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool is_special_scheme(std::string_view scheme) {
  return scheme == "file" || scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp";
}

std::optional<ParsedUrl> parse_url(std::string_view url) {
  std::string text(url);
  UriUriA uri{};
  const char* error_at = nullptr;
  if (uriParseSingleUriExA(&uri, text.data(), text.data() + text.size(), &error_at) != URI_SUCCESS) {
    return std::nullopt;
  }
  // Frees the parser's allocations on every return below.
  std::unique_ptr<UriUriA, void (*)(UriUriA*)> owner(&uri, uriFreeUriMembersA);

  ParsedUrl parsed;
  parsed.scheme = lower(range_text(uri.scheme));
  if (parsed.scheme.empty()) return std::nullopt;  // a relative reference is no URL
  if (uri.hostText.first != nullptr) {
    std::string host = range_text(uri.hostText);
    if (uri.hostData.ip6 != nullptr || uri.hostData.ipFuture.first != nullptr) host = "[" + host + "]";
    parsed.host = std::move(host);
  }
  // Special schemes always have a hierarchical path; others only when "/" follows the scheme.
  std::string_view after_scheme = url.substr(parsed.scheme.size() + 1);
  // For example "mailto:a" is not hierarchical, while "foo:/a" is.
  parsed.hierarchical = is_special_scheme(parsed.scheme) || after_scheme.starts_with('/');
  for (const UriPathSegmentA* segment = uri.pathHead; segment != nullptr; segment = segment->next) {
    parsed.segments.push_back(range_text(segment->text));
  }
  if (parsed.segments.empty()) parsed.segments.emplace_back();  // the path "/"
  return parsed;
}

std::string percent_decode(std::string segment) {
  if (segment.empty()) return segment;
  // uriUnescapeInPlaceExA works on a NUL-terminated string and returns the new end, so a
  // terminator is appended and the string is cut back to that end. Plus signs and line breaks are
  // left as they are.
  segment.push_back('\0');
  const char* end = uriUnescapeInPlaceExA(segment.data(), URI_FALSE, URI_BR_DONT_TOUCH);
  segment.resize(static_cast<std::size_t>(end - segment.data()));
  return segment;
}

bool is_local_host(const std::optional<std::string>& host) {
  return !host || host->empty() || lower(*host) == "localhost";
}

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

std::optional<std::string> windows_path_from_file_url(std::string_view url) {
  auto parsed = parse_url(url);
  if (!parsed || !parsed->hierarchical) return std::nullopt;

  std::string path;
  auto segment = parsed->segments.begin();
  if (is_local_host(parsed->host)) {
    const std::string& first = *segment++;
    if (first.size() == 2 && is_ascii_alpha(first[0]) && first[1] == ':') {
      path = first;
    } else if (first.size() == 4 && is_ascii_alpha(first[0]) && first[1] == '%' && first[2] == '3' &&
               (first[3] == 'a' || first[3] == 'A')) {
      path = first.substr(0, 1) + ":";
    } else {
      return std::nullopt;
    }
  } else if (parsed->scheme == "file") {
    path = "\\\\" + *parsed->host;
  } else {
    return std::nullopt;
  }
  for (; segment != parsed->segments.end(); ++segment) {
    std::string decoded = percent_decode(*segment);
    if (!is_valid_utf8(decoded)) return std::nullopt;
    path += '\\';
    path += decoded;
  }
  return path;
}

std::optional<std::filesystem::path> local_path_from_file_url(std::string_view url) {
  auto parsed = parse_url(url);
  if (!parsed || !parsed->hierarchical || parsed->scheme != "file" || !is_local_host(parsed->host)) {
    return std::nullopt;
  }
  std::string path;
  for (const auto& segment : parsed->segments) {
    std::string decoded = percent_decode(segment);
    // A decoded slash would split one segment into two directories, and a NUL cannot be in a path,
    // so either one refuses the URL.
    if (decoded.find('/') != std::string::npos || decoded.find('\0') != std::string::npos) return std::nullopt;
    path += '/';
    path += decoded;
  }
  return std::filesystem::path(path);
}

Result<std::filesystem::path> file_url_to_path(const DialogFile& file) {
  // A dialog answer that is already a path is used unchanged.
  if (const auto* path = std::get_if<std::filesystem::path>(&file)) return *path;
  const std::string& url = std::get<FileUrl>(file).text;
  if (auto path = local_path_from_file_url(url)) return std::move(*path);
  return std::unexpected(AppError::catalog("could not convert file URL to path: " + utf8_lossy(url)));
}

}  // namespace quorvane
