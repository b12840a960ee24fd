#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/version.hpp"
#include "shell/webdriver/errors.hpp"
#include "shell/webdriver/page_reply.hpp"
#include "shell/webdriver/session.hpp"
#include "shell/webdriver/web_view_bridge.hpp"

namespace quorvane::webdriver {

struct ServiceOptions {
  std::string browser_version{kVersion};
  // The only origin Navigate To may load ("scheme://host"); empty: any absolute URL.
  std::string page_origin;
  // Ceiling for any one operation on the web view that has no session timeout of its own.
  std::chrono::milliseconds operation_timeout{30'000};
  // Ceiling for scripts and page loads, whatever the session's timeouts say.
  std::chrono::milliseconds longest_wait{600'000};
  // How long a command waits for the one before it to finish.
  std::chrono::milliseconds queue_wait{660'000};
  // Pause between two attempts of an implicit wait.
  std::chrono::milliseconds poll_interval{50};
};

// An answer: its HTTP status and its body, a JSON text; an "unknown method" answer also names the
// methods the path takes (the Allow header's value).
struct Reply {
  int status = 200;
  std::string body;
  std::string allow;
};

// A command's value: built here, or a page's value passed on as the page wrote it.
using Value = std::variant<Json, JsonText>;

// The WebDriver protocol without its transport: routes a request to its command, keeps the one
// session, and runs the page-side parts through the bridge. Thread-safe; commands of the session
// run one at a time.
class WebDriverService {
 public:
  WebDriverService(std::shared_ptr<WebViewBridge> bridge, ServiceOptions options = {});

  Reply handle(std::string_view method, std::string_view path, std::string_view body);

  bool has_session() const;

  // The live session's number, never the same for two sessions of one service; 0 with none.
  std::uint64_t live_session() const { return live_session_.load(std::memory_order_relaxed); }
  // The live session's number when `path` is one of its commands (it names the session's id),
  // else 0. Cheap enough for the server to ask while a request arrives.
  std::uint64_t session_named_by(std::string_view path) const;

 private:
  struct Call {
    std::vector<std::string> params;
    Json body;
  };
  using Handler = WdResult<Value> (WebDriverService::*)(Call&);
  // What must hold before a command runs: nothing, a session, or also a page that is not in the
  // middle of a navigation.
  enum class Needs { nothing, session, page };
  struct Route {
    std::string_view method;
    std::vector<std::string_view> segments;
    Handler handler;
    Needs needs;
  };

  static std::vector<Route> build_routes();
  // The answer for a path some routes take, though none with this method.
  Reply method_not_allowed(std::string_view method, std::string_view path,
                           const std::vector<std::string_view>& allowed) const;
  // True when the request names the live session (`params[0]` is its id).
  bool names_live_session(const Call& call) const;

  // Page-side atoms.
  WdResult<JsonText> atom(std::string_view op, Json args, std::chrono::milliseconds timeout,
                          std::string timeout_error = "timeout");
  WdResult<JsonText> element_atom(std::string_view op, const std::string& element, Json extra = Json::object());
  std::chrono::milliseconds capped(std::uint64_t millis) const;
  std::chrono::milliseconds script_wait() const;
  std::chrono::milliseconds page_load_wait() const;
  // Waits for a navigation under way to end, as the session's page-load strategy asks.
  WdResult<void> settle_page();

  // service_sessions.cpp
  WdResult<Value> status(Call&);
  WdResult<Value> new_session(Call&);
  WdResult<Value> delete_session(Call&);
  WdResult<Value> get_timeouts(Call&);
  WdResult<Value> set_timeouts(Call&);
  // service_navigation.cpp
  WdResult<Value> navigate_to(Call&);
  WdResult<Value> get_current_url(Call&);
  WdResult<Value> back(Call&);
  WdResult<Value> forward(Call&);
  WdResult<Value> refresh(Call&);
  WdResult<Value> get_title(Call&);
  WdResult<Value> get_window_handle(Call&);
  WdResult<Value> close_window(Call&);
  WdResult<Value> switch_to_window(Call&);
  WdResult<Value> get_window_handles(Call&);
  WdResult<Value> new_window(Call&);
  WdResult<Value> switch_to_frame(Call&);
  WdResult<Value> switch_to_parent_frame(Call&);
  WdResult<Value> get_window_rect(Call&);
  WdResult<Value> set_window_rect(Call&);
  WdResult<Value> change_window_state(Call&);
  // service_elements.cpp
  WdResult<Value> find(Json root, const Json& body, bool multiple);
  WdResult<Value> find_element(Call&);
  WdResult<Value> find_elements(Call&);
  WdResult<Value> find_element_from_element(Call&);
  WdResult<Value> find_elements_from_element(Call&);
  WdResult<Value> get_active_element(Call&);
  WdResult<Value> get_shadow_root(Call&);
  WdResult<Value> is_element_selected(Call&);
  WdResult<Value> get_element_attribute(Call&);
  WdResult<Value> get_element_property(Call&);
  WdResult<Value> get_element_css_value(Call&);
  WdResult<Value> get_element_text(Call&);
  WdResult<Value> get_element_tag_name(Call&);
  WdResult<Value> get_element_rect(Call&);
  WdResult<Value> is_element_enabled(Call&);
  WdResult<Value> is_element_displayed(Call&);
  WdResult<Value> get_computed_role(Call&);
  WdResult<Value> get_computed_label(Call&);
  WdResult<Value> element_click(Call&);
  WdResult<Value> element_clear(Call&);
  WdResult<Value> element_send_keys(Call&);
  // service_scripts.cpp
  WdResult<Value> get_page_source(Call&);
  WdResult<Value> execute_sync(Call&);
  WdResult<Value> execute_async(Call&);
  WdResult<Value> execute(Call&, bool async);
  WdResult<Value> perform_actions(Call&);
  WdResult<Value> release_actions(Call&);
  // service_cookies_alerts.cpp
  WdResult<Value> get_all_cookies(Call&);
  WdResult<Value> get_named_cookie(Call&);
  WdResult<Value> add_cookie(Call&);
  WdResult<Value> delete_cookies(Call&);
  WdResult<Value> no_alert(Call&);
  // service_capture.cpp
  WdResult<Value> take_screenshot(Call&);
  WdResult<Value> take_element_screenshot(Call&);
  WdResult<Value> print_page(Call&);

  std::shared_ptr<WebViewBridge> bridge_;
  ServiceOptions options_;
  std::vector<Route> routes_;

  mutable std::mutex session_mutex_;  // guards session_ and sessions_made_; held briefly
  std::optional<Session> session_;
  std::uint64_t sessions_made_ = 0;
  std::atomic<std::uint64_t> live_session_{0};  // sessions_made_ while session_ holds one, else 0
  std::timed_mutex command_mutex_;    // one command at a time
};

}  // namespace quorvane::webdriver
