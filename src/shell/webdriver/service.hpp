#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/webdriver/errors.hpp"
#include "shell/webdriver/session.hpp"
#include "shell/webdriver/web_view_bridge.hpp"

namespace quorvane::webdriver {

struct ServiceOptions {
  std::string browser_version = "0.1.10";
  // Ceiling for any one operation on the web view that has no session timeout of its own.
  std::chrono::milliseconds operation_timeout{30'000};
  // Ceiling for scripts and page loads, whatever the session's timeouts say.
  std::chrono::milliseconds longest_wait{600'000};
  // How long a command waits for the one before it to finish.
  std::chrono::milliseconds queue_wait{660'000};
  // Pause between two attempts of an implicit wait.
  std::chrono::milliseconds poll_interval{50};
};

struct Reply {
  int status = 200;
  Json body;
};

// The WebDriver protocol without its transport: routes a request to its command, keeps the one
// session, and runs the page-side parts through the bridge. Thread-safe; commands of the session
// run one at a time.
class WebDriverService {
 public:
  WebDriverService(std::shared_ptr<WebViewBridge> bridge, ServiceOptions options = {});

  Reply handle(std::string_view method, std::string_view path, std::string_view body);

  bool has_session() const;

 private:
  struct Call {
    std::vector<std::string> params;
    Json body;
  };
  using Handler = WdResult<Json> (WebDriverService::*)(Call&);
  struct Route {
    std::string_view method;
    std::vector<std::string_view> segments;
    Handler handler;
    bool needs_session;
  };

  static std::vector<Route> build_routes();

  // Page-side atoms.
  WdResult<Json> atom(std::string_view op, Json args, std::chrono::milliseconds timeout,
                      std::string timeout_error = "timeout");
  WdResult<Json> element_atom(std::string_view op, const std::string& element, Json extra = Json::object());
  std::chrono::milliseconds capped(std::uint64_t millis) const;
  std::chrono::milliseconds script_wait() const;

  WdResult<Json> find(Json root, const Json& body, bool multiple);

  WdResult<Json> status(Call&);
  WdResult<Json> new_session(Call&);
  WdResult<Json> delete_session(Call&);
  WdResult<Json> get_timeouts(Call&);
  WdResult<Json> set_timeouts(Call&);
  WdResult<Json> navigate_to(Call&);
  WdResult<Json> get_current_url(Call&);
  WdResult<Json> back(Call&);
  WdResult<Json> forward(Call&);
  WdResult<Json> refresh(Call&);
  WdResult<Json> get_title(Call&);
  WdResult<Json> get_window_handle(Call&);
  WdResult<Json> close_window(Call&);
  WdResult<Json> switch_to_window(Call&);
  WdResult<Json> get_window_handles(Call&);
  WdResult<Json> new_window(Call&);
  WdResult<Json> switch_to_frame(Call&);
  WdResult<Json> switch_to_parent_frame(Call&);
  WdResult<Json> get_window_rect(Call&);
  WdResult<Json> set_window_rect(Call&);
  WdResult<Json> change_window_state(Call&);
  WdResult<Json> find_element(Call&);
  WdResult<Json> find_elements(Call&);
  WdResult<Json> find_element_from_element(Call&);
  WdResult<Json> find_elements_from_element(Call&);
  WdResult<Json> get_active_element(Call&);
  WdResult<Json> get_shadow_root(Call&);
  WdResult<Json> is_element_selected(Call&);
  WdResult<Json> get_element_attribute(Call&);
  WdResult<Json> get_element_property(Call&);
  WdResult<Json> get_element_css_value(Call&);
  WdResult<Json> get_element_text(Call&);
  WdResult<Json> get_element_tag_name(Call&);
  WdResult<Json> get_element_rect(Call&);
  WdResult<Json> is_element_enabled(Call&);
  WdResult<Json> is_element_displayed(Call&);
  WdResult<Json> get_computed_role(Call&);
  WdResult<Json> get_computed_label(Call&);
  WdResult<Json> element_click(Call&);
  WdResult<Json> element_clear(Call&);
  WdResult<Json> element_send_keys(Call&);
  WdResult<Json> get_page_source(Call&);
  WdResult<Json> execute_sync(Call&);
  WdResult<Json> execute_async(Call&);
  WdResult<Json> execute(Call&, bool async);
  WdResult<Json> get_all_cookies(Call&);
  WdResult<Json> get_named_cookie(Call&);
  WdResult<Json> add_cookie(Call&);
  WdResult<Json> delete_cookies(Call&);
  WdResult<Json> perform_actions(Call&);
  WdResult<Json> release_actions(Call&);
  WdResult<Json> no_alert(Call&);
  WdResult<Json> take_screenshot(Call&);
  WdResult<Json> take_element_screenshot(Call&);
  WdResult<Json> print_page(Call&);

  std::shared_ptr<WebViewBridge> bridge_;
  ServiceOptions options_;
  std::vector<Route> routes_;

  mutable std::mutex session_mutex_;  // guards session_ only; held briefly
  std::optional<Session> session_;
  std::timed_mutex command_mutex_;    // one command at a time
};

}  // namespace quorvane::webdriver
