#include "shell/gtk/webkit_view_host.hpp"

#include <utility>

#include "shell/app_handle.hpp"
#include "shell/gtk/glib_ptr.hpp"
#include "shell/gtk/navigation_wait.hpp"
#include "shell/gtk/view_calls.hpp"
#include "shell/gtk/webkit_view_watch.hpp"
#include "shell/shell_builder.hpp"

namespace quorvane::gtk {

namespace {

using webdriver::WdError;
using webdriver::WdResult;

// One script call sent to the web process. The async callback owns it; once the call has been
// answered some other way, a late result is dropped.
class ScriptCall final : public PageCall {
 public:
  ScriptCall(webdriver::WebViewHost::Done<std::string> done, ViewWatch& watch) : done_(std::move(done)), watch_(&watch) {
    watch_->track(this);
  }
  ScriptCall(const ScriptCall&) = delete;
  ScriptCall& operator=(const ScriptCall&) = delete;
  ~ScriptCall() override {
    if (watch_ != nullptr) watch_->forget(this);
  }

  void answer(WdResult<std::string> outcome) {
    if (watch_ != nullptr) watch_->forget(this);
    watch_ = nullptr;
    if (answered_) return;
    answered_ = true;
    done_(std::move(outcome));
  }

  // The watch has let go of the call already.
  void end(WdError why) override {
    watch_ = nullptr;
    answer(std::unexpected(std::move(why)));
  }

 private:
  webdriver::WebViewHost::Done<std::string> done_;
  ViewWatch* watch_;
  bool answered_ = false;
};

// Answers `call` with `failed` after a short while, unless something else answers it first.
void answer_shortly(std::unique_ptr<ScriptCall> call, WdError failed) {
  struct Later {
    std::unique_ptr<ScriptCall> call;
    WdError failed;
  };
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, 250,
      [](gpointer data) {
        auto& later = in_box<Later>(data);
        later.call->answer(std::unexpected(std::move(later.failed)));
        return G_SOURCE_REMOVE;
      },
      box(Later{std::move(call), std::move(failed)}), destroy_boxed<Later>);
}

void send_call(WebKitWebView* view, ViewWatch& watch, std::string body, std::string args_json,
               webdriver::WebViewHost::Done<std::string> done) {
  // The script's callback owns the call.
  auto call = std::make_unique<ScriptCall>(std::move(done), watch);
  // In the page's own world, where the WebDriver atoms are; the errors and stack traces of the
  // call name it as their source.
  run_page_script(view,
                  PageScript{.body = std::move(body),
                             .string_args = {{"argsJson", std::move(args_json)}},
                             .source_uri = kWebDriverCallSource},
                  [call = std::move(call)](std::expected<ScriptValue, ScriptFailure> outcome) mutable {
                    if (outcome) {
                      call->answer(std::move(outcome->text));
                      return;
                    }
                    WdError failed{"javascript error", std::move(outcome.error().message)};
                    // No result at all is what WebKit gives when the web process goes away under
                    // the call; its end is reported a moment later, and the call then ends with
                    // that clearer error instead.
                    if (outcome.error().no_result)
                      answer_shortly(std::move(call), std::move(failed));
                    else
                      call->answer(std::unexpected(std::move(failed)));
                  });
}

}  // namespace

WebKitViewHost::WebKitViewHost(ViewFinder find_view, WindowRectFinder window_rect, std::string page_origin)
    : find_view_(std::move(find_view)), window_rect_(std::move(window_rect)), page_origin_(std::move(page_origin)) {}

WebKitWebView* WebKitViewHost::view_or_report(const std::function<void(WdError)>& report) {
  WebKitWebView* view = find_view_();
  if (view == nullptr) report(main_window_gone());
  return view;
}

void WebKitViewHost::call_function(std::string body, std::string args_json, Done<std::string> done) {
  WebKitWebView* view = view_or_report([&](WdError e) { done(std::unexpected(std::move(e))); });
  if (view == nullptr) return;
  auto& watch = ViewWatch::of(view, page_origin_);
  watch.when_committed([view, &watch, body = std::move(body), args = std::move(args_json),
                        done = std::move(done)](std::optional<WdError> refused) mutable {
    if (refused) {
      done(std::unexpected(std::move(*refused)));
      return;
    }
    send_call(view, watch, std::move(body), std::move(args), std::move(done));
  });
}

void WebKitViewHost::when_first_loaded(Done<void> done) {
  WebKitWebView* view = view_or_report([&](WdError e) { done(std::unexpected(std::move(e))); });
  if (view == nullptr) return;
  ViewWatch::of(view, page_origin_).when_first_loaded(std::move(done));
}

void WebKitViewHost::when_navigation_settled(Done<void> done) {
  WebKitWebView* view = view_or_report([&](WdError e) { done(std::unexpected(std::move(e))); });
  if (view == nullptr) return;
  ViewWatch::of(view, page_origin_).when_settled(std::move(done));
}

void WebKitViewHost::navigate(std::string url, std::chrono::milliseconds within, Done<void> done) {
  WebKitWebView* view = view_or_report([&](WdError e) { done(std::unexpected(std::move(e))); });
  if (view == nullptr) return;
  navigate_and_wait(
      view, [url](WebKitWebView* v) { webkit_web_view_load_uri(v, url.c_str()); }, url, within, std::move(done));
}

void WebKitViewHost::history_step(std::chrono::milliseconds within, Done<void> done, HistoryStep step) {
  WebKitWebView* view = view_or_report([&](WdError e) { done(std::unexpected(std::move(e))); });
  if (view == nullptr) return;
  WebKitBackForwardList* list = webkit_web_view_get_back_forward_list(view);
  WebKitBackForwardListItem* item = step == HistoryStep::back ? webkit_back_forward_list_get_back_item(list)
                                                               : webkit_back_forward_list_get_forward_item(list);
  if (item == nullptr) {
    done({});  // nowhere to go
    return;
  }
  const char* uri = webkit_back_forward_list_item_get_uri(item);
  navigate_and_wait(view, step == HistoryStep::back ? webkit_web_view_go_back : webkit_web_view_go_forward,
                    std::string(uri != nullptr ? uri : ""), within, std::move(done));
}

void WebKitViewHost::go_back(std::chrono::milliseconds within, Done<void> done) {
  history_step(within, std::move(done), HistoryStep::back);
}

void WebKitViewHost::go_forward(std::chrono::milliseconds within, Done<void> done) {
  history_step(within, std::move(done), HistoryStep::forward);
}

void WebKitViewHost::reload(std::chrono::milliseconds within, Done<void> done) {
  WebKitWebView* view = view_or_report([&](WdError e) { done(std::unexpected(std::move(e))); });
  if (view == nullptr) return;
  // A reload always loads the document anew: there is no address within it to arrive at.
  navigate_and_wait(view, webkit_web_view_reload, std::nullopt, within, std::move(done));
}

WdResult<std::string> WebKitViewHost::current_url() {
  WebKitWebView* view = find_view_();
  if (view == nullptr) return std::unexpected(main_window_gone());
  const char* uri = webkit_web_view_get_uri(view);
  return std::string(uri != nullptr ? uri : "about:blank");
}

void WebKitViewHost::title(Done<std::string> done) {
  WebKitWebView* view = view_or_report([&](WdError e) { done(std::unexpected(std::move(e))); });
  if (view == nullptr) return;
  // Read from the document: the view's own copy of the title follows a moment after the page sets
  // it, so a title written and read back at once could come out as the one before.
  ViewWatch::of(view, page_origin_).when_committed([view, done = std::move(done)](std::optional<WdError> refused) mutable {
    if (refused) return done(std::unexpected(std::move(*refused)));
    evaluate_page_expression(view, "document.title", kWebDriverWorld,
                             [done = std::move(done)](std::expected<ScriptValue, ScriptFailure> title) mutable {
                               if (!title) return done(std::unexpected(WdError::unknown_error(title.error().message)));
                               done(std::move(title->text));
                             });
  });
}

void WebKitViewHost::snapshot_png(std::optional<webdriver::ViewRect> clip, Done<std::string> done) {
  WebKitWebView* view = view_or_report([&](WdError e) { done(std::unexpected(std::move(e))); });
  if (view == nullptr) return;
  std::optional<SnapshotClip> part;
  if (clip) part = SnapshotClip{clip->x, clip->y, clip->width, clip->height};
  gtk::snapshot_png(view, part, [done = std::move(done)](std::expected<std::string, std::string> png) {
    if (!png) return done(std::unexpected(WdError{"unable to capture screen", std::move(png.error())}));
    done(std::move(*png));
  });
}

WdResult<webdriver::WindowRect> WebKitViewHost::window_rect() { return window_rect_(); }

std::shared_ptr<webdriver::WebViewHost> make_main_view_host(PluginHost& host) {
  // The plug-in host outlives the plug-ins, and with them this host.
  auto main_window = [&host] { return host.window(kMainWindowLabel); };
  return std::make_shared<WebKitViewHost>(
      [main_window]() -> WebKitWebView* {
        auto window = main_window();
        return window ? static_cast<WebKitWebView*>(window->native_handles().view) : nullptr;
      },
      [main_window]() -> WdResult<webdriver::WindowRect> {
        auto window = main_window();
        if (!window) return std::unexpected(main_window_gone());
        const auto r = window->outer_rect();
        return webdriver::WindowRect{r.x, r.y, r.width, r.height};
      },
      std::string(kPageOrigin));
}

}  // namespace quorvane::gtk
