#include "shell/navigation_policy.hpp"

#include <uriparser/Uri.h>

#include <cctype>
#include <memory>

#include "base/utf8.hpp"

namespace quorvane {
namespace {

// Empty when the range was never set, as for a URI without a host or port.
std::string lower(const UriTextRangeA& range) {
  std::string text;
  if (range.first == nullptr || range.afterLast == nullptr) return text;
  for (const char* c = range.first; c != range.afterLast; ++c)
    text.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(*c))));
  return text;
}

}  // namespace

std::optional<std::string> origin_of(std::string_view uri) {
  std::string text(uri);
  UriUriA parsed{};
  const char* error_at = nullptr;
  if (uriParseSingleUriExA(&parsed, text.data(), text.data() + text.size(), &error_at) != URI_SUCCESS)
    return std::nullopt;
  // Frees the parsed members on every return that follows a successful parse.
  std::unique_ptr<UriUriA, void (*)(UriUriA*)> owner(&parsed, uriFreeUriMembersA);
  std::string scheme = lower(parsed.scheme);
  std::string host = lower(parsed.hostText);
  if (scheme.empty() || host.empty()) return std::nullopt;
  if (parsed.hostData.ip6 != nullptr || parsed.hostData.ipFuture.first != nullptr) host = "[" + host + "]";
  std::string origin = scheme + "://" + host;
  if (std::string port = lower(parsed.portText); !port.empty()) origin += ":" + port;
  return origin;
}

std::optional<std::string> refuse_navigation(std::string_view uri, NavigationKind kind, std::string_view page_origin) {
  // Addresses reach the log, and a page may put any bytes in them.
  const std::string shown = utf8_lossy(std::string(uri.substr(0, 512)));
  if (kind == NavigationKind::NewWindow) return "refused to open a new window for " + shown;
  if (origin_of(uri) != page_origin) return "refused to leave the embedded page for " + shown;
  return std::nullopt;
}

}  // namespace quorvane
