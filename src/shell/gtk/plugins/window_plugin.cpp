/*
 * Answers the page's window and webview queries from GTK and from the host's windows. WindowPlugin
 * claims only the commands granted to "window". It first serves the ones that need no window
 * (window labels, monitors, cursor), then resolves "label" to a window, defaulting to the calling
 * one, and reads its geometry or state. WebviewPlugin does the same lookup for the view inside a
 * window. Sizes are sent in device pixels, logical values multiplied by the scale factor.
 */
#include <algorithm>
#include <climits>

#include <gtk/gtk.h>

#include "shell/gtk/plugins/plugin_support.hpp"
#include "shell/gtk/plugins/plugins.hpp"
#include "shell/permissions.hpp"

namespace quorvane::gtk {
namespace {

nlohmann::json size_json(int w, int h) { return {{"width", w}, {"height", h}}; }
nlohmann::json position_json(int x, int y) { return {{"x", x}, {"y", y}}; }

// Builds the page's monitor object, or null when there is no monitor. GDK gives geometry in
// logical pixels, so every figure is multiplied by the integer scale factor: a 1920x1080 monitor
// at scale 2 is reported as 3840x2160. A monitor with no model gets a null name.
nlohmann::json monitor_json(GdkMonitor* monitor) {
  if (monitor == nullptr) return nullptr;
  GdkRectangle geometry{}, work{};
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work);
  int scale = gdk_monitor_get_scale_factor(monitor);
  const char* model = gdk_monitor_get_model(monitor);
  return {{"name", model ? nlohmann::json(model) : nlohmann::json(nullptr)},
          {"size", size_json(geometry.width * scale, geometry.height * scale)},
          {"position", position_json(geometry.x * scale, geometry.y * scale)},
          {"workArea",
           {{"position", position_json(work.x * scale, work.y * scale)},
            {"size", size_json(work.width * scale, work.height * scale)}}},
          {"scaleFactor", scale}};
}

// Converts a page coordinate to int, saturating at the int limits instead of overflowing the cast:
// 1e12 gives INT_MAX and -1e12 gives INT_MIN.
int clamped(double v) { return static_cast<int>(std::clamp(v, static_cast<double>(INT_MIN), static_cast<double>(INT_MAX))); }

// Window queries: monitors, geometry and state of the page's window, and the maximise toggle.
class WindowPlugin final : public HostedPlugin {
 public:
  std::string name() const override { return "window"; }
  bool invoke(PluginCall& call) override {
    // The window queries granted to the page are the ones answered here.
    const auto granted = granted_plugin_commands(name());
    const std::string& cmd = call.command;
    if (std::find(granted.begin(), granted.end(), cmd) == granted.end()) return false;
    PluginArgs args(call.args, name(), cmd);
    // Null when no display is open; each branch below that needs it checks it and answers empty or
    // null.
    GdkDisplay* display = gdk_display_get_default();
    // These two are granted but have no meaning under GTK, so they are rejected as unsupported
    // rather than left unclaimed.
    if (cmd == "activity_name" || cmd == "scene_identifier") {
      call.reply.reject(unsupported_command(name(), cmd));
      return true;
    }
    if (cmd == "get_all_windows") {
      nlohmann::json labels = nlohmann::json::array();
      // The host lists only windows that are still open, so closed ones never appear.
      for (auto& w : host_->windows()) labels.push_back(w->label());
      call.reply.resolve(std::move(labels));
      return true;
    }
    if (cmd == "available_monitors") {
      nlohmann::json list = nlohmann::json::array();
      for (int i = 0; display && i < gdk_display_get_n_monitors(display); ++i)
        list.push_back(monitor_json(gdk_display_get_monitor(display, i)));
      call.reply.resolve(std::move(list));
      return true;
    }
    if (cmd == "primary_monitor") {
      GdkMonitor* m = display ? gdk_display_get_primary_monitor(display) : nullptr;
      // When GDK names no primary monitor the first monitor is used; the answer is null only when
      // there are none.
      if (m == nullptr && display && gdk_display_get_n_monitors(display) > 0) m = gdk_display_get_monitor(display, 0);
      call.reply.resolve(monitor_json(m));
      return true;
    }
    if (cmd == "monitor_from_point") {
      // Missing coordinates default to 0, so a call without them asks for the monitor at the
      // origin.
      const int x = clamped(args.number_or("x", 0)), y = clamped(args.number_or("y", 0));
      if (!args) return refuse(call, args);
      call.reply.resolve(display ? monitor_json(gdk_display_get_monitor_at_point(display, x, y)) : nullptr);
      return true;
    }
    if (cmd == "cursor_position") {
      GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
      GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
      int x = 0, y = 0;
      // Without a seat or pointer the reply is {x: 0, y: 0}.
      if (pointer) gdk_device_get_position(pointer, nullptr, &x, &y);
      call.reply.resolve(position_json(x, y));
      return true;
    }

    // An absent "label" means the window that made the call.
    const std::string label = args.string_or("label", call.window_label).value_or(call.window_label);
    if (!args) return refuse(call, args);
    auto window = host_->window(label);
    if (!window) {
      call.reply.refuse("window not found: " + label);
      return true;
    }
    // The factor is a double and physical() truncates: a width of 801 at scale 1.5 gives 1201, not
    // 1202.
    const double scale = window->scale_factor();
    auto physical = [scale](int v) { return static_cast<int>(v * scale); };
    if (cmd == "title") {
      call.reply.resolve(window->title());
    } else if (cmd == "inner_size") {
      auto r = window->inner_rect();
      call.reply.resolve(size_json(physical(r.width), physical(r.height)));
    } else if (cmd == "outer_size") {
      auto r = window->outer_rect();
      call.reply.resolve(size_json(physical(r.width), physical(r.height)));
    } else if (cmd == "inner_position") {
      auto r = window->inner_rect();
      call.reply.resolve(position_json(physical(r.x), physical(r.y)));
    } else if (cmd == "outer_position") {
      auto r = window->outer_rect();
      call.reply.resolve(position_json(physical(r.x), physical(r.y)));
    } else if (cmd == "scale_factor") {
      call.reply.resolve(scale);
    } else if (cmd == "current_monitor") {
      // The native window handle is read as a GtkWidget; with no display or no realized GdkWindow
      // the answer is null.
      auto* gtk_window = static_cast<GtkWidget*>(window->native_handles().window);
      GdkWindow* gdk = gtk_window ? gtk_widget_get_window(gtk_window) : nullptr;
      call.reply.resolve(display && gdk ? monitor_json(gdk_display_get_monitor_at_window(display, gdk)) : nullptr);
    } else if (cmd == "is_fullscreen") {
      call.reply.resolve(window->is_fullscreen());
    } else if (cmd == "is_minimized") {
      call.reply.resolve(window->is_minimized());
    } else if (cmd == "is_maximized") {
      call.reply.resolve(window->is_maximized());
    } else if (cmd == "is_focused") {
      call.reply.resolve(window->is_focused());
    } else if (cmd == "is_decorated") {
      call.reply.resolve(window->is_decorated());
    } else if (cmd == "is_resizable" || cmd == "is_maximizable") {
      call.reply.resolve(window->is_resizable());
    } else if (cmd == "is_minimizable") {
      call.reply.resolve(true);
    } else if (cmd == "is_closable") {
      call.reply.resolve(window->is_closable());
    } else if (cmd == "is_visible") {
      call.reply.resolve(window->is_visible());
    } else if (cmd == "is_enabled") {
      call.reply.resolve(window->is_enabled());
    } else if (cmd == "is_always_on_top") {
      call.reply.resolve(window->is_always_on_top());
    } else if (cmd == "theme") {
      gboolean dark = FALSE;
      // The theme comes from GTK's global prefer-dark setting, not from the window, so every
      // window gives the same answer.
      g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
      call.reply.resolve(dark ? "dark" : "light");
    } else if (cmd == "internal_toggle_maximize") {
      window->toggle_maximize();
      call.reply.resolve(nullptr);
    }
    return true;
  }
};

// The web view of each window: its place in the window, its size, the inspector.
class WebviewPlugin final : public HostedPlugin {
 public:
  std::string name() const override { return "webview"; }
  bool invoke(PluginCall& call) override {
    const std::string& cmd = call.command;
    if (cmd == "get_all_webviews") {
      nlohmann::json list = nlohmann::json::array();
      // Each window holds one webview, so its label serves as both the window label and the
      // webview label.
      for (auto& w : host_->windows()) list.push_back({{"windowLabel", w->label()}, {"label", w->label()}});
      call.reply.resolve(std::move(list));
      return true;
    }
    // Only these three commands need a window; any other command is unclaimed.
    if (cmd != "webview_position" && cmd != "webview_size" && cmd != "internal_toggle_devtools") return false;
    PluginArgs args(call.args, name(), cmd);
    const std::string label = args.string_or("label", call.window_label).value_or(call.window_label);
    if (!args) return refuse(call, args);
    auto window = host_->window(label);
    if (!window) {
      call.reply.refuse("webview not found: " + label);
      return true;
    }
    const double scale = window->scale_factor();
    if (cmd == "webview_position") {
      // The position is sent as the window reports it, while the size below is multiplied by the
      // scale factor.
      auto r = window->view_rect();
      call.reply.resolve(position_json(r.x, r.y));
    } else if (cmd == "webview_size") {
      auto r = window->view_rect();
      call.reply.resolve(size_json(static_cast<int>(r.width * scale), static_cast<int>(r.height * scale)));
    } else {
      window->toggle_devtools();
      call.reply.resolve(nullptr);
    }
    return true;
  }
};

}  // namespace

std::unique_ptr<Plugin> make_window_plugin() { return std::make_unique<WindowPlugin>(); }
std::unique_ptr<Plugin> make_webview_plugin() { return std::make_unique<WebviewPlugin>(); }

}  // namespace quorvane::gtk
