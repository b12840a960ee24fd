#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <webkit2/webkit2.h>

#include "shell/webdriver/errors.hpp"

namespace quorvane::gtk {

// A script call under way in the page, which ends with an error when its document goes away.
class PageCall {
 public:
  virtual ~PageCall() = default;
  virtual void end(webdriver::WdError why) = 0;
};

// What the WebDriver host knows about one web view's loads and its web process. It is kept on the
// view itself: one per view, attached on first use, living as long as the view. Main thread only.
//
// Script calls are kept away from a document that is about to be replaced. WebKit answers a call
// only once the function's promise settles, and a call that reaches the web process after a load
// has started but before the new document commits runs in the outgoing document, whose pending
// promise work is dropped unsettled at the commit: such a call is never answered. So calls made
// while a load has not yet committed are held and sent once it commits (or once no load is under
// way any more), and a call still unanswered when a new document commits (one the page's own
// navigation overtook, or an async script left waiting) ends with an error the client can retry
// on. When the web process ends (a crash, or killed), everything under way ends with an error
// and later calls wait until the view has loaded anew.
class ViewWatch {
 public:
  using Done = std::function<void(webdriver::WdResult<void>)>;
  // Called with nothing when the call may go to the page now, or with the error to answer.
  using Send = std::function<void(std::optional<webdriver::WdError>)>;

  // `page_origin` ("scheme://host") names the application's page, whose first load is awaited.
  static ViewWatch& of(WebKitWebView* view, std::string_view page_origin);

  // Made by of() only.
  ViewWatch(WebKitWebView* view, std::string page_origin);
  ViewWatch(const ViewWatch&) = delete;
  ViewWatch& operator=(const ViewWatch&) = delete;
  ~ViewWatch();

  void when_committed(Send send);
  void when_first_loaded(Done done);
  void when_settled(Done done);

  void track(PageCall* call) { in_flight_.push_back(call); }
  void forget(PageCall* call) { std::erase(in_flight_, call); }

 private:
  static void on_is_loading(GObject* view, GParamSpec*, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static void on_process_ended(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self);

  bool shows_page() const;
  bool settled() const;
  void end_calls(const webdriver::WdError& why);
  void release_held();
  void wake_waiters();

  WebKitWebView* view_;
  std::string page_origin_;
  bool awaiting_commit_;
  bool first_loaded_;
  // The latest load has committed its document (assumed for one under way when the watch came).
  bool committed_ = true;
  bool process_ended_ = false;
  std::vector<Send> held_;
  std::vector<PageCall*> in_flight_;
  std::vector<Done> first_load_waiters_;
  std::vector<Done> settle_waiters_;
};

// The error of an operation whose view is not there (any more).
webdriver::WdError main_window_gone();
// The error of an operation the end of the page's web process cut short.
webdriver::WdError web_process_ended();

}  // namespace quorvane::gtk
