#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvane {

// "scheme://host[:port]" of an absolute URI, scheme and host in lower case; nothing for a text that
// is not an absolute URI or has no host (about:blank, data:, file:///…).
std::optional<std::string> origin_of(std::string_view uri);

// What asks the window to show another document.
enum class NavigationKind {
  Load,       // a navigation inside the window: a link, a script, a reload, a dropped file
  NewWindow,  // a request to open another window
};

// A window shows the embedded page and nothing else: a load is allowed only into the page's own
// origin, and no new window is ever opened. The refusal is a text for the log; nothing otherwise.
std::optional<std::string> refuse_navigation(std::string_view uri, NavigationKind kind, std::string_view page_origin);

}  // namespace quorvane
