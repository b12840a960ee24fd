#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>
#include <optional>
#include <string>

#include "shell/webdriver/web_view_host.hpp"

namespace quorvane::webdriver {

// The server threads' way to the web view: each call posts the operation to the main thread and
// waits for its answer at most `timeout`. A call that times out leaves the operation to finish on
// its own; its late answer is dropped. Safe to call from any thread but the main one.
class WebViewBridge {
 public:
  using Duration = std::chrono::milliseconds;

  // Where the page or the host keeps a time limit of its own, the bridge waits this much longer,
  // so that their more precise answer ("the page did not finish loading within 1 ms") normally
  // wins over the bridge's bare "no answer from the web view".
  static constexpr Duration kOwnLimitMargin{2'000};

  WebViewBridge(std::weak_ptr<WebViewHost> host, MainThreadPost post);

  // `timeout_error` is the error code given when the answer does not come in time.
  WdResult<std::string> call_function(std::string body, std::string args_json, Duration timeout,
                                      std::string timeout_error = "script timeout");
  // The host's own wait for the load ends after `timeout`; the bridge gives up only
  // kOwnLimitMargin later, when the main loop has not answered at all.
  WdResult<void> navigate(std::string url, Duration timeout);
  WdResult<void> go_back(Duration timeout);
  WdResult<void> go_forward(Duration timeout);
  WdResult<void> reload(Duration timeout);
  // Wait for the page, up to `timeout`; a main loop that does not take the request up within
  // `start_within` is not waited for any longer. Either way the error is "timeout".
  WdResult<void> wait_for_first_load(Duration timeout, Duration start_within);
  WdResult<void> wait_for_navigation(Duration timeout, Duration start_within);
  WdResult<std::string> current_url(Duration timeout);
  WdResult<std::string> title(Duration timeout);
  WdResult<std::string> snapshot_png(std::optional<ViewRect> clip, Duration timeout);
  WdResult<WindowRect> window_rect(Duration timeout);

  // The main loop has ended: every waiting call returns at once with "no such window", and so
  // does every later one.
  void shut_down();

  struct Waiter {
    virtual ~Waiter() = default;
    virtual void cancel() = 0;
  };

 private:
  template <class T, class Start>
  WdResult<T> run(Duration timeout, WdError on_timeout, Start start, std::optional<Duration> start_within = {});
  template <class T, class Start>
  WdResult<T> run(Duration timeout, std::string timeout_error, Start start);

  std::weak_ptr<WebViewHost> host_;
  MainThreadPost post_;
  std::mutex mutex_;
  bool shut_down_ = false;
  std::vector<std::weak_ptr<Waiter>> waiting_;
};

}  // namespace quorvane::webdriver
