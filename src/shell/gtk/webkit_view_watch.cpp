#include "shell/gtk/webkit_view_watch.hpp"

#include <utility>

#include "shell/gtk/glib_ptr.hpp"

namespace quorvane::gtk {

using webdriver::WdError;

namespace {

template <class Waiters, class Outcome>
void answer_all(Waiters& waiters, const Outcome& outcome) {
  for (auto& done : std::exchange(waiters, {})) done(outcome);
}

}  // namespace

WdError main_window_gone() { return WdError::no_such_window("window \"main\" is not open"); }

WdError web_process_ended() {
  return WdError{"unknown error", "the page's web process ended (it crashed or was killed) before the command finished"};
}

ViewWatch& ViewWatch::of(WebKitWebView* view, std::string_view page_origin) {
  static const char* const key = "quorvane-webdriver-view-watch";
  auto* watch = static_cast<ViewWatch*>(g_object_get_data(G_OBJECT(view), key));
  if (watch == nullptr) {
    // The view owns it from here.
    watch = box_new<ViewWatch>(view, std::string(page_origin));
    g_object_set_data_full(G_OBJECT(view), key, watch, destroy_boxed<ViewWatch>);
  }
  return *watch;
}

// A view that is already loading when the watch is attached may not have committed yet. WebKit
// marks a view as loading as soon as a load is asked for, so a view that is not loading and shows
// the page has finished loading it.
ViewWatch::ViewWatch(WebKitWebView* view, std::string page_origin)
    : view_(view),
      page_origin_(std::move(page_origin)),
      awaiting_commit_(webkit_web_view_is_loading(view) != FALSE),
      first_loaded_(!awaiting_commit_ && shows_page()) {
  g_signal_connect(view, "notify::is-loading", G_CALLBACK(on_is_loading), this);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_process_ended), this);
}

ViewWatch::~ViewWatch() {
  // The view is being finalised: its own callbacks answer the calls sent to it.
  for (auto* call : std::exchange(in_flight_, {})) call->end(main_window_gone());
  for (auto& send : std::exchange(held_, {})) send(main_window_gone());
  answer_all(first_load_waiters_, webdriver::WdResult<void>(std::unexpected(main_window_gone())));
  answer_all(settle_waiters_, webdriver::WdResult<void>(std::unexpected(main_window_gone())));
}

void ViewWatch::when_committed(Send send) {
  if (awaiting_commit_ || process_ended_) {
    held_.push_back(std::move(send));
  } else {
    send(std::nullopt);
  }
}

void ViewWatch::when_first_loaded(Done done) {
  if (first_loaded_) {
    done({});
  } else {
    first_load_waiters_.push_back(std::move(done));
  }
}

void ViewWatch::when_settled(Done done) {
  if (settled()) {
    done({});
  } else {
    settle_waiters_.push_back(std::move(done));
  }
}

bool ViewWatch::shows_page() const {
  const char* uri = webkit_web_view_get_uri(view_);
  if (uri == nullptr) return false;
  const std::string_view text(uri);
  if (!text.starts_with(page_origin_)) return false;
  const auto rest = text.substr(page_origin_.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

bool ViewWatch::settled() const { return !process_ended_ && webkit_web_view_is_loading(view_) == FALSE; }

void ViewWatch::on_is_loading(GObject* view, GParamSpec*, gpointer self) {
  auto* watch = static_cast<ViewWatch*>(self);
  if (webkit_web_view_is_loading(WEBKIT_WEB_VIEW(view))) {
    watch->awaiting_commit_ = true;
    return;
  }
  watch->release_held();
  watch->wake_waiters();
}

void ViewWatch::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto* watch = static_cast<ViewWatch*>(self);
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      // A new web process serves this load.
      watch->process_ended_ = false;
      watch->awaiting_commit_ = true;
      watch->committed_ = false;
      break;
    case WEBKIT_LOAD_COMMITTED:
      watch->process_ended_ = false;
      watch->committed_ = true;
      watch->end_calls(WdError{"javascript error", "the document was replaced by a navigation before the script finished"});
      watch->release_held();
      break;
    case WEBKIT_LOAD_FINISHED:
      // A load that another one replaced before it committed also finishes, while the view still
      // shows the document before it and the next load is under way.
      if (webkit_web_view_is_loading(watch->view_) == FALSE) {
        if (watch->committed_ && !watch->process_ended_ && watch->shows_page()) watch->first_loaded_ = true;
        watch->release_held();
      }
      watch->wake_waiters();
      break;
    default:
      break;
  }
}

void ViewWatch::on_process_ended(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self) {
  auto* watch = static_cast<ViewWatch*>(self);
  watch->process_ended_ = true;
  const auto why = web_process_ended();
  watch->end_calls(why);
  for (auto& send : std::exchange(watch->held_, {})) send(why);
  answer_all(watch->first_load_waiters_, webdriver::WdResult<void>(std::unexpected(why)));
  answer_all(watch->settle_waiters_, webdriver::WdResult<void>(std::unexpected(why)));
}

void ViewWatch::end_calls(const WdError& why) {
  for (auto* call : std::exchange(in_flight_, {})) call->end(why);
}

void ViewWatch::release_held() {
  // After the web process ended, calls wait for the page to be loaded anew.
  if (process_ended_) return;
  awaiting_commit_ = false;
  for (auto& send : std::exchange(held_, {})) send(std::nullopt);
}

void ViewWatch::wake_waiters() {
  if (first_loaded_) answer_all(first_load_waiters_, webdriver::WdResult<void>{});
  if (settled()) answer_all(settle_waiters_, webdriver::WdResult<void>{});
}

}  // namespace quorvane::gtk
