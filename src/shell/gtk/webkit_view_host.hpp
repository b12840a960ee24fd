#pragma once

#include <functional>
#include <memory>
#include <string>

#include <webkit2/webkit2.h>

#include "shell/plugin.hpp"
#include "shell/webdriver/web_view_host.hpp"

namespace quorvane::gtk {

// The WebDriver server's view of one WebKitGTK web view, found anew for every operation through
// `find_view` (the window may not exist yet, or be gone). `page_origin` ("scheme://host") names the
// application's page, whose first load a new session waits for. Main thread only.
class WebKitViewHost final : public webdriver::WebViewHost {
 public:
  using ViewFinder = std::function<WebKitWebView*()>;
  using WindowRectFinder = std::function<webdriver::WdResult<webdriver::WindowRect>()>;

  WebKitViewHost(ViewFinder find_view, WindowRectFinder window_rect, std::string page_origin);

  void call_function(std::string body, std::string args_json, Done<std::string> done) override;
  void navigate(std::string url, std::chrono::milliseconds within, Done<void> done) override;
  void go_back(std::chrono::milliseconds within, Done<void> done) override;
  void go_forward(std::chrono::milliseconds within, Done<void> done) override;
  void reload(std::chrono::milliseconds within, Done<void> done) override;
  void when_first_loaded(Done<void> done) override;
  void when_navigation_settled(Done<void> done) override;
  webdriver::WdResult<std::string> current_url() override;
  void title(Done<std::string> done) override;
  void snapshot_png(std::optional<webdriver::ViewRect> clip, Done<std::string> done) override;
  webdriver::WdResult<webdriver::WindowRect> window_rect() override;

 private:
  WebKitWebView* view_or_report(const std::function<void(webdriver::WdError)>& report);
  enum class HistoryStep { back, forward };
  void history_step(std::chrono::milliseconds within, Done<void> done, HistoryStep step);

  ViewFinder find_view_;
  WindowRectFinder window_rect_;
  std::string page_origin_;
};

// The host of the web view of window "main" of the running shell, found through `host` for every
// operation; the WebDriver server plug-in makes it at start-up.
std::shared_ptr<webdriver::WebViewHost> make_main_view_host(PluginHost& host);

}  // namespace quorvane::gtk
