#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "shell/webdriver/errors.hpp"

namespace quorvane::webdriver {

// A rectangle in the page's CSS pixels, relative to the visible part of the view.
struct ViewRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

// The outer frame of the window, in screen pixels.
struct WindowRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// What the WebDriver server needs of the web view of window "main". Every method is called on the
// main thread only, and each callback is called exactly once, on the main thread, possibly later.
// When the page's web process ends (a crash, or killed), every operation still under way ends
// with an error.
class WebViewHost {
 public:
  template <class T>
  using Done = std::function<void(WdResult<T>)>;

  virtual ~WebViewHost() = default;

  // Runs `body` as the body of an async function whose one parameter is `argsJson` (a string) in
  // the current page's own script world, and gives the string the function resolves with. A thrown
  // exception or a rejected promise gives "javascript error" with the script's message.
  virtual void call_function(std::string body, std::string args_json, Done<std::string> done) = 0;

  // Navigation: each completes when the load it started has finished (or failed), and never
  // because an earlier document's load ended; one that stays within the document completes when
  // the view shows its address. Each gives up with "timeout" after `within`.
  virtual void navigate(std::string url, std::chrono::milliseconds within, Done<void> done) = 0;
  virtual void go_back(std::chrono::milliseconds within, Done<void> done) = 0;
  virtual void go_forward(std::chrono::milliseconds within, Done<void> done) = 0;
  virtual void reload(std::chrono::milliseconds within, Done<void> done) = 0;

  // Completes once the view has finished its first load of the application's page (at once when
  // it has).
  virtual void when_first_loaded(Done<void> done) = 0;
  // Completes once no navigation is under way in the view (at once when none is). After the
  // page's web process has ended, the view counts as navigating until it has loaded anew.
  virtual void when_navigation_settled(Done<void> done) = 0;

  virtual WdResult<std::string> current_url() = 0;
  // The current document's own title, as its scripts read it.
  virtual void title(Done<std::string> done) = 0;

  // PNG bytes of the visible part of the view, or of `clip` within it.
  virtual void snapshot_png(std::optional<ViewRect> clip, Done<std::string> done) = 0;

  virtual WdResult<WindowRect> window_rect() = 0;
};

// Hands a closure to the main thread's loop; false when the loop takes no more work.
using MainThreadPost = std::function<bool(std::function<void()>)>;

}  // namespace quorvane::webdriver
