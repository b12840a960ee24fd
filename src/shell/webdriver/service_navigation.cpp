// Commands: navigation, the one window and its frames.
#include "shell/webdriver/service.hpp"

#include <algorithm>
#include <cctype>
#include <optional>

#include "shell/webdriver/service_arguments.hpp"

namespace quorvane::webdriver {

namespace {

bool is_absolute_url(std::string_view url) {
  if (url.empty() || !std::isalpha(static_cast<unsigned char>(url[0]))) return false;
  const auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  for (std::size_t i = 0; i < colon; ++i) {
    const auto c = static_cast<unsigned char>(url[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
  }
  // Spaces inside are the URL parser's to encode (a data: URL may hold them); control characters
  // and a leading or trailing space are not part of any URL.
  if (url.back() == ' ') return false;
  return std::none_of(url.begin(), url.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
  });
}

// "scheme://host[:port]" of an absolute URL, in lower case; nothing for a URL without a host or
// with user information, or with a backslash in its authority (which some schemes read as a
// separator and others do not): either could make a foreign host look like ours.
std::optional<std::string> origin_of(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos || url.substr(colon + 1, 2) != "//") return std::nullopt;
  const auto rest = url.substr(colon + 3);
  const auto authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.empty() || authority.find_first_of("@\\") != std::string_view::npos) return std::nullopt;
  std::string origin(url.substr(0, colon + 3));
  origin += authority;
  std::transform(origin.begin(), origin.end(), origin.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return origin;
}

bool same_origin(std::string_view url, std::string_view origin) {
  const auto a = origin_of(url);
  const auto b = origin_of(std::string(origin) + "/");
  return a && b && *a == *b;
}

// What the web view answers, as the command's value: null for a step done, else the text.
WdResult<Value> as_value(WdResult<void> done) {
  if (!done) return std::unexpected(done.error());
  return Json(nullptr);
}

WdResult<Value> as_value(WdResult<std::string> text) {
  if (!text) return std::unexpected(text.error());
  return Json(*text);
}

}  // namespace

WdResult<Value> WebDriverService::navigate_to(Call& call) {
  auto url = string_member(call.body, "url");
  if (!url) return std::unexpected(url.error());
  if (!is_absolute_url(*url)) return std::unexpected(WdError::invalid_argument("\"url\" must be an absolute URL"));
  if (!options_.page_origin.empty() && !same_origin(*url, options_.page_origin)) {
    // The window shows the application's own page only; the view stays where it is.
    return std::unexpected(WdError::invalid_argument("only addresses of the application's page (" +
                                                     options_.page_origin + "/…) can be loaded, not " + excerpt(*url)));
  }
  return as_value(bridge_->navigate(*url, page_load_wait()));
}

WdResult<Value> WebDriverService::get_current_url(Call&) {
  return as_value(bridge_->current_url(options_.operation_timeout));
}

// Each of these waits for the load it starts as long as the session's page-load time-out says.
WdResult<Value> WebDriverService::back(Call&) { return as_value(bridge_->go_back(page_load_wait())); }

WdResult<Value> WebDriverService::forward(Call&) { return as_value(bridge_->go_forward(page_load_wait())); }

WdResult<Value> WebDriverService::refresh(Call&) { return as_value(bridge_->reload(page_load_wait())); }

WdResult<Value> WebDriverService::get_title(Call&) { return as_value(bridge_->title(options_.operation_timeout)); }

WdResult<Value> WebDriverService::get_window_handle(Call&) { return Json(kWindowHandle); }

WdResult<Value> WebDriverService::close_window(Call&) {
  return std::unexpected(WdError::unsupported("the application's only window cannot be closed from here"));
}

WdResult<Value> WebDriverService::switch_to_window(Call& call) {
  auto handle = string_member(call.body, "handle");
  if (!handle) return std::unexpected(handle.error());
  if (*handle != kWindowHandle) return std::unexpected(WdError::no_such_window("no window " + excerpt(*handle)));
  return Json(nullptr);
}

WdResult<Value> WebDriverService::get_window_handles(Call&) { return Json::array({kWindowHandle}); }

WdResult<Value> WebDriverService::new_window(Call&) {
  return std::unexpected(WdError::unsupported("the application has one window"));
}

WdResult<Value> WebDriverService::switch_to_frame(Call& call) {
  auto id = call.body.find("id");
  if (id == call.body.end()) return std::unexpected(WdError::invalid_argument("\"id\" is missing"));
  if (id->is_null()) return Json(nullptr);
  if (id->is_number_unsigned() || id->is_object()) return std::unexpected(WdError{"no such frame", "the page has no frames"});
  return std::unexpected(WdError::invalid_argument("\"id\" must be null, a number or an element"));
}

WdResult<Value> WebDriverService::switch_to_parent_frame(Call&) { return Json(nullptr); }

WdResult<Value> WebDriverService::get_window_rect(Call&) {
  auto rect = bridge_->window_rect(options_.operation_timeout);
  if (!rect) return std::unexpected(rect.error());
  return Json{{"x", rect->x}, {"y", rect->y}, {"width", rect->width}, {"height", rect->height}};
}

WdResult<Value> WebDriverService::set_window_rect(Call&) {
  return std::unexpected(WdError::unsupported("the window's size and position are the user's"));
}

WdResult<Value> WebDriverService::change_window_state(Call&) {
  return std::unexpected(WdError::unsupported("the window's state is the user's"));
}

}  // namespace quorvane::webdriver
