#include "shell/gtk/webkit_view_host.hpp"

#include <cairo.h>
#include <gtk/gtk.h>

#include <cmath>
#include <utility>
#include <vector>

#include "shell/gtk/webkit_view_watch.hpp"

namespace quorvane::gtk {

namespace {

using webdriver::WdError;
using webdriver::WdResult;

WdError no_window() { return WdError{"no such window", "window \"main\" is not open"}; }

struct CairoSurfaceDeleter {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using SurfacePtr = std::unique_ptr<cairo_surface_t, CairoSurfaceDeleter>;

struct CairoDeleter {
  void operator()(cairo_t* c) const { cairo_destroy(c); }
};

// Waits for the end of the load a navigation started. A navigation that starts no load (one
// within the same document, or history with nothing to go to) is over after a short grace time.
class LoadWaiter {
 public:
  static void watch(WebKitWebView* view, webdriver::WebViewHost::Done<void> done) {
    // Owns itself from here until finish().
    auto* waiter = std::unique_ptr<LoadWaiter>(new LoadWaiter(view, std::move(done))).release();
    waiter->changed_ = g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), waiter);
    waiter->ended_ = g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_process_ended), waiter);
    waiter->timer_ = g_timeout_add(1000, on_grace_over, waiter);
    g_object_weak_ref(G_OBJECT(view), on_view_gone, waiter);
  }

 private:
  LoadWaiter(WebKitWebView* view, webdriver::WebViewHost::Done<void> done) : view_(view), done_(std::move(done)) {}

  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    auto* waiter = static_cast<LoadWaiter*>(self);
    if (event == WEBKIT_LOAD_STARTED || event == WEBKIT_LOAD_COMMITTED) waiter->started_ = true;
    if (event == WEBKIT_LOAD_FINISHED) waiter->finish({});
  }
  static void on_process_ended(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self) {
    static_cast<LoadWaiter*>(self)->finish(std::unexpected(web_process_ended()));
  }
  static gboolean on_grace_over(gpointer self) {
    auto* waiter = static_cast<LoadWaiter*>(self);
    waiter->timer_ = 0;
    if (!waiter->started_ && !webkit_web_view_is_loading(waiter->view_)) {
      waiter->finish({});
    }
    return G_SOURCE_REMOVE;
  }
  static void on_view_gone(gpointer self, GObject*) {
    auto* waiter = static_cast<LoadWaiter*>(self);
    waiter->view_ = nullptr;
    waiter->finish(std::unexpected(no_window()));
  }

  void finish(WdResult<void> outcome) {
    if (view_ != nullptr) {
      g_signal_handler_disconnect(view_, changed_);
      g_signal_handler_disconnect(view_, ended_);
      g_object_weak_unref(G_OBJECT(view_), on_view_gone, this);
    }
    if (timer_ != 0) g_source_remove(timer_);
    auto done = std::move(done_);
    std::unique_ptr<LoadWaiter> self(this);
    self.reset();
    done(std::move(outcome));
  }

  WebKitWebView* view_;
  webdriver::WebViewHost::Done<void> done_;
  gulong changed_ = 0;
  gulong ended_ = 0;
  guint timer_ = 0;
  bool started_ = false;
};

cairo_status_t append_png(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

WdResult<std::string> encode_png(cairo_surface_t* shot, std::optional<webdriver::ViewRect> clip, double scale) {
  SurfacePtr cropped;
  cairo_surface_t* source = shot;
  if (clip) {
    const int width = std::max(1, static_cast<int>(std::lround(clip->width * scale)));
    const int height = std::max(1, static_cast<int>(std::lround(clip->height * scale)));
    cropped.reset(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
    std::unique_ptr<cairo_t, CairoDeleter> cr(cairo_create(cropped.get()));
    cairo_set_source_surface(cr.get(), shot, -clip->x * scale, -clip->y * scale);
    cairo_paint(cr.get());
    source = cropped.get();
  }
  std::string png;
  if (cairo_surface_write_to_png_stream(source, append_png, &png) != CAIRO_STATUS_SUCCESS) {
    return std::unexpected(WdError{"unable to capture screen", "the snapshot cannot be written as PNG"});
  }
  return png;
}

struct SnapshotRequest {
  std::optional<webdriver::ViewRect> clip;
  double widget_width = 0;
  webdriver::WebViewHost::Done<std::string> done;
};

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
  auto later = std::make_unique<Later>(Later{std::move(call), std::move(failed)});
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, 250,
      [](gpointer data) {
        auto* l = static_cast<Later*>(data);
        l->call->answer(std::unexpected(std::move(l->failed)));
        return G_SOURCE_REMOVE;
      },
      later.release(), [](gpointer data) { std::unique_ptr<Later> owned(static_cast<Later*>(data)); });
}

void send_call(WebKitWebView* view, ViewWatch& watch, const std::string& body, const std::string& args_json,
               webdriver::WebViewHost::Done<std::string> done) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&builder, "{sv}", "argsJson", g_variant_new_string(args_json.c_str()));
  // The callback owns the call.
  auto* call = std::make_unique<ScriptCall>(std::move(done), watch).release();
  webkit_web_view_call_async_javascript_function(
      view, body.c_str(), static_cast<gssize>(body.size()), g_variant_builder_end(&builder), nullptr,
      "quorvane-webdriver", nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<ScriptCall> call(static_cast<ScriptCall*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (value == nullptr) {
          // No result at all, rather than a script's exception, is what WebKit gives when the web
          // process goes away under the call; its end is reported a moment later, and the call
          // then ends with that clearer error instead.
          const bool lost = error != nullptr && error->domain == WEBKIT_JAVASCRIPT_ERROR &&
                            error->code == WEBKIT_JAVASCRIPT_ERROR_INVALID_RESULT;
          WdError failed{"javascript error", error != nullptr ? error->message : "the script failed"};
          if (error != nullptr) g_error_free(error);
          if (lost) {
            answer_shortly(std::move(call), std::move(failed));
          } else {
            call->answer(std::unexpected(std::move(failed)));
          }
          return;
        }
        std::string text;
        if (jsc_value_is_string(value)) {
          char* s = jsc_value_to_string(value);
          text = s;
          g_free(s);
        } else {
          char* s = jsc_value_to_json(value, 0);
          text = s != nullptr ? s : "null";
          g_free(s);
        }
        g_object_unref(value);
        call->answer(std::move(text));
      },
      call);
}

}  // namespace

WebKitViewHost::WebKitViewHost(ViewFinder find_view, WindowRectFinder window_rect, std::string page_origin)
    : find_view_(std::move(find_view)), window_rect_(std::move(window_rect)), page_origin_(std::move(page_origin)) {}

WebKitWebView* WebKitViewHost::view_or_report(const std::function<void(WdError)>& report) {
  WebKitWebView* view = find_view_();
  if (view == nullptr) report(no_window());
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
    send_call(view, watch, body, args, std::move(done));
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

void WebKitViewHost::navigate(std::string url, Done<void> done) {
  WebKitWebView* view = view_or_report([&](WdError e) { done(std::unexpected(std::move(e))); });
  if (view == nullptr) return;
  webkit_web_view_load_uri(view, url.c_str());
  LoadWaiter::watch(view, std::move(done));
}

void WebKitViewHost::go_back(Done<void> done) {
  WebKitWebView* view = view_or_report([&](WdError e) { done(std::unexpected(std::move(e))); });
  if (view == nullptr) return;
  if (!webkit_web_view_can_go_back(view)) {
    done({});
    return;
  }
  webkit_web_view_go_back(view);
  LoadWaiter::watch(view, std::move(done));
}

void WebKitViewHost::go_forward(Done<void> done) {
  WebKitWebView* view = view_or_report([&](WdError e) { done(std::unexpected(std::move(e))); });
  if (view == nullptr) return;
  if (!webkit_web_view_can_go_forward(view)) {
    done({});
    return;
  }
  webkit_web_view_go_forward(view);
  LoadWaiter::watch(view, std::move(done));
}

void WebKitViewHost::reload(Done<void> done) {
  WebKitWebView* view = view_or_report([&](WdError e) { done(std::unexpected(std::move(e))); });
  if (view == nullptr) return;
  webkit_web_view_reload(view);
  LoadWaiter::watch(view, std::move(done));
}

WdResult<std::string> WebKitViewHost::current_url() {
  WebKitWebView* view = find_view_();
  if (view == nullptr) return std::unexpected(no_window());
  const char* uri = webkit_web_view_get_uri(view);
  return std::string(uri != nullptr ? uri : "about:blank");
}

WdResult<std::string> WebKitViewHost::title() {
  WebKitWebView* view = find_view_();
  if (view == nullptr) return std::unexpected(no_window());
  const char* title = webkit_web_view_get_title(view);
  return std::string(title != nullptr ? title : "");
}

void WebKitViewHost::snapshot_png(std::optional<webdriver::ViewRect> clip, Done<std::string> done) {
  WebKitWebView* view = view_or_report([&](WdError e) { done(std::unexpected(std::move(e))); });
  if (view == nullptr) return;
  auto* request = std::make_unique<SnapshotRequest>(SnapshotRequest{
      clip, static_cast<double>(gtk_widget_get_allocated_width(GTK_WIDGET(view))), std::move(done)}).release();
  webkit_web_view_get_snapshot(
      view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<SnapshotRequest> request(static_cast<SnapshotRequest*>(data));
        GError* error = nullptr;
        SurfacePtr shot(webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error));
        if (!shot) {
          std::string message = error != nullptr ? error->message : "no snapshot";
          if (error != nullptr) g_error_free(error);
          request->done(std::unexpected(WdError{"unable to capture screen", std::move(message)}));
          return;
        }
        // The snapshot is in device pixels; clips come in CSS pixels of an unzoomed page.
        const int shot_width = cairo_image_surface_get_width(shot.get());
        const double scale = request->widget_width > 0 && shot_width > 0 ? shot_width / request->widget_width : 1.0;
        request->done(encode_png(shot.get(), request->clip, scale));
      },
      request);
}

WdResult<webdriver::WindowRect> WebKitViewHost::window_rect() { return window_rect_(); }

}  // namespace quorvane::gtk
