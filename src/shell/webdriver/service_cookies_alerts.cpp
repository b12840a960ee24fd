// Commands: cookies and user prompts, which the embedded page does not have.
#include "shell/webdriver/service.hpp"

namespace quorvane::webdriver {

// Nothing is stored, so Get All Cookies always returns an empty array. Delete answers null for
// both the all-cookies and the named-cookie route.
WdResult<Value> WebDriverService::get_all_cookies(Call&) { return Json::array(); }

WdResult<Value> WebDriverService::get_named_cookie(Call& call) {
  // Always fails for any name; the name is quoted through excerpt.
  return std::unexpected(WdError{"no such cookie", "no cookie named " + excerpt(call.params[1])});
}

WdResult<Value> WebDriverService::add_cookie(Call&) {
  return std::unexpected(WdError{"unable to set cookie", "the embedded page keeps no cookies"});
}

WdResult<Value> WebDriverService::delete_cookies(Call&) { return Json(nullptr); }

// Serves all four alert routes, which always fail.
WdResult<Value> WebDriverService::no_alert(Call&) {
  return std::unexpected(WdError{"no such alert", "the page shows no user prompt"});
}

}  // namespace quorvane::webdriver
