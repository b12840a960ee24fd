/*
 * Builds the built-in plug-ins that answer page commands in the GTK shell: application facts,
 * events, path arithmetic, window and webview queries, closing resources, and three groups that
 * refuse every command they name. Each plug-in that keeps a host pointer stores it in init, and
 * invoke dereferences that pointer without a check, so init must run first. invoke returns false
 * for a command the plug-in does not take, leaving it to other plug-ins, and true once it has
 * answered. Failures go back as text from bad_argument_text or as the value from
 * unsupported_command. The window, webview and event plug-ins cast the host to Runtime to look up
 * windows and manage listeners.
 */
#include <filesystem>

#include "shell/app_data_dir.hpp"
#include "shell/permissions.hpp"
#include "shell/gtk/gtk_runtime.hpp"
#include "shell/gtk/plugin_util.hpp"

namespace quorvane::gtk {

// The rejection is a plain JSON string, e.g. plugin "tray" with command "new" gives
// "plugin:tray|new is not supported on this platform".
nlohmann::json unsupported_command(std::string_view plugin, std::string_view command) {
  return nlohmann::json("plugin:" + std::string(plugin) + "|" + std::string(command) +
                        " is not supported on this platform");
}

namespace {

namespace fs = std::filesystem;

// dynamic_cast on a reference throws std::bad_cast if the host is not a Runtime, so the plug-ins
// that call this only work under the GTK runtime.
Runtime& runtime_of(PluginHost& host) { return dynamic_cast<Runtime&>(host); }

// A plug-in with a fixed set of commands none of which has a meaning here.
class UnsupportedGroup final : public Plugin {
 public:
  UnsupportedGroup(std::string name, std::vector<std::string> commands)
      : name_(std::move(name)), commands_(std::move(commands)) {}
  std::string name() const override { return name_; }
  // Commands outside the list return false so another plug-in may claim them; a listed command is
  // always rejected and never resolved.
  bool invoke(PluginCall& call) override {
    if (std::find(commands_.begin(), commands_.end(), call.command) == commands_.end()) return false;
    call.reply.reject(unsupported_command(name_, call.command));
    return true;
  }

 private:
  std::string name_;
  std::vector<std::string> commands_;
};

class ResourcesPlugin final : public Plugin {
 public:
  std::string name() const override { return "resources"; }
  std::expected<void, std::string> init(PluginHost& host) override {
    host_ = &host;
    return {};
  }
  bool invoke(PluginCall& call) override {
    // Only close is handled here; a missing or malformed rid is rejected and then nothing is
    // closed.
    if (call.command != "close") return false;
    auto rid = rid_arg(call.args);
    if (!rid) {
      call.reply.reject_text(bad_argument_text(name(), call.command, "rid", "a resource id"));
      return true;
    }
    // The reply carries no result from close_resource; a valid rid always resolves to null.
    host_->close_resource(*rid);
    call.reply.resolve(nullptr);
    return true;
  }

 private:
  PluginHost* host_ = nullptr;
};

class AppPlugin final : public Plugin {
 public:
  std::string name() const override { return "app"; }
  std::expected<void, std::string> init(PluginHost& host) override {
    host_ = &host;
    return {};
  }
  bool invoke(PluginCall& call) override {
    // The config is read before the command is matched, so init must have run even for commands
    // that end up returning false.
    const AppConfig& c = host_->config();
    const std::string& cmd = call.command;
    if (cmd == "version") {
      call.reply.resolve(c.package.version.to_string());
    } else if (cmd == "name") {
      call.reply.resolve(c.package.name);
    } else if (cmd == "identifier") {
      call.reply.resolve(c.identity.identifier);
    } else if (cmd == "shell_version") {
      // The text joins the shell version with the engine's major.minor.micro version as reported
      // at run time.
      call.reply.resolve("quorvane-shell " + c.identity.version + " (WebKitGTK " +
                         std::to_string(webkit_get_major_version()) + "." +
                         std::to_string(webkit_get_minor_version()) + "." +
                         std::to_string(webkit_get_micro_version()) + ")");
    } else if (cmd == "bundle_type") {
      call.reply.resolve(nullptr);  // not started from a package format
    } else if (cmd == "supports_multiple_windows") {
      call.reply.resolve(true);
    } else if (cmd == "register_listener" || cmd == "remove_listener") {
      call.reply.resolve(nullptr);  // the application emits no application-level events here
    } else {
      return false;
    }
    return true;
  }

 private:
  PluginHost* host_ = nullptr;
};

// A target may be a bare label string or an object with a label field. Anything else, or an object
// without that field, yields no label.
std::optional<std::string> target_label(const nlohmann::json& target) {
  if (target.is_string()) return target.get<std::string>();
  if (target.is_object()) return string_arg(target, "label");
  return std::nullopt;
}

class EventPlugin final : public Plugin {
 public:
  std::string name() const override { return "event"; }
  std::expected<void, std::string> init(PluginHost& host) override {
    host_ = &host;
    return {};
  }
  bool invoke(PluginCall& call) override {
    const std::string& cmd = call.command;
    // The event argument is read before the command check, but a missing event is only reported
    // for the four commands this plug-in owns.
    auto event = string_arg(call.args, "event");
    if (cmd != "emit" && cmd != "emit_to" && cmd != "listen" && cmd != "unlisten") return false;
    if (!event) {
      call.reply.reject_text(bad_argument_text(name(), cmd, "event", "a string"));
      return true;
    }
    // An absent payload becomes JSON null rather than an error.
    nlohmann::json payload = call.args.contains("payload") ? call.args["payload"] : nlohmann::json(nullptr);
    if (cmd == "emit") {
      host_->emit_event(*event, payload);
      call.reply.resolve(nullptr);
    } else if (cmd == "emit_to") {
      // emit_to requires a target that yields a label; an empty label is passed on as it stands,
      // unlike in listen.
      auto label = call.args.contains("target") ? target_label(call.args["target"]) : std::nullopt;
      if (!label) {
        call.reply.reject_text(bad_argument_text(name(), cmd, "target", "a window label"));
        return true;
      }
      host_->emit_event(*event, payload, *label);
      call.reply.resolve(nullptr);
    } else if (cmd == "listen") {
      auto h = call.args.find("handler");
      // The handler must be an unsigned JSON number; it is read as a 32-bit callback id.
      if (h == call.args.end() || !h->is_number_unsigned()) {
        call.reply.reject_text(bad_argument_text(name(), cmd, "handler", "a callback id"));
        return true;
      }
      // The listener is registered for the calling window unless target names another one; an
      // empty label or "Any" keeps it on the caller.
      std::string label = call.window_label;
      if (call.args.contains("target"))
        if (auto t = target_label(call.args["target"]); t && !t->empty() && *t != "Any") label = *t;
      call.reply.resolve(runtime_of(*host_).add_listener(label, *event, h->get<std::uint32_t>()));
    } else {
      // Only unlisten can reach this branch, since the earlier check limited cmd to four values.
      auto id = call.args.find("eventId");
      if (id == call.args.end() || !id->is_number_unsigned()) {
        call.reply.reject_text(bad_argument_text(name(), cmd, "eventId", "a listener id"));
        return true;
      }
      runtime_of(*host_).remove_listener(*event, id->get<std::uint32_t>());
      call.reply.resolve(nullptr);
    }
    return true;
  }

 private:
  PluginHost* host_ = nullptr;
};

// Base directories by the numbers the page-side API uses.
std::optional<fs::path> base_directory(int which, const AppConfig& config) {
  // A user special directory can be unset, and then the result is no path rather than an empty
  // one.
  auto user_dir = [](GUserDirectory d) -> std::optional<fs::path> {
    const char* p = g_get_user_special_dir(d);
    return p ? std::optional<fs::path>(p) : std::nullopt;
  };
  const fs::path home = g_get_home_dir();
  const std::string& id = config.identity.identifier;
  // Numbers outside 1 to 23 yield nullopt, which the caller reports as "unknown path". 4 and 5
  // share one directory, and so do 14 and 15.
  switch (which) {
    case 1: return user_dir(G_USER_DIRECTORY_MUSIC);
    case 2: return fs::path(g_get_user_cache_dir());
    case 3: return fs::path(g_get_user_config_dir());
    case 4:
    case 5: return fs::path(g_get_user_data_dir());
    case 6: return user_dir(G_USER_DIRECTORY_DOCUMENTS);
    case 7: return user_dir(G_USER_DIRECTORY_DOWNLOAD);
    case 8: return user_dir(G_USER_DIRECTORY_PICTURES);
    case 9: return user_dir(G_USER_DIRECTORY_PUBLIC_SHARE);
    case 10: return user_dir(G_USER_DIRECTORY_VIDEOS);
    case 11: {
      std::error_code ec;
      // The executable's directory comes from the /proc/self/exe link; if reading the link fails,
      // no path is returned.
      fs::path exe = fs::read_symlink("/proc/self/exe", ec);
      if (ec) return std::nullopt;
      return exe.parent_path();
    }
    case 12: return fs::path(g_get_tmp_dir());
    // Application-specific entries append the identifier, e.g. identifier x under config directory
    // C gives C/x. 17 adds a logs folder under the data directory.
    case 13: return fs::path(g_get_user_config_dir()) / id;
    case 14:
    case 15: {
      // 14 and 15 defer to resolve_user_app_data_dir and give no path when it reports failure.
      auto dir = resolve_user_app_data_dir(id);
      return dir ? std::optional(*dir) : std::nullopt;
    }
    case 16: return fs::path(g_get_user_cache_dir()) / id;
    case 17: return fs::path(g_get_user_data_dir()) / id / "logs";
    case 18: return user_dir(G_USER_DIRECTORY_DESKTOP);
    case 19: return home / ".local" / "bin";
    case 20: return fs::path(g_get_user_data_dir()) / "fonts";
    case 21: return home;
    case 22: return fs::path(g_get_user_runtime_dir());
    case 23: return user_dir(G_USER_DIRECTORY_TEMPLATES);
    default: return std::nullopt;
  }
}

// Returns nullopt when the key is missing, is not an array, or holds any element that is not a
// string; an empty array gives an empty list.
std::optional<std::vector<std::string>> string_list(const nlohmann::json& args, std::string_view key) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_array()) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& v : *it) {
    if (!v.is_string()) return std::nullopt;
    out.push_back(v.get<std::string>());
  }
  return out;
}

// Lexical normalisation that keeps a trailing separator out and an empty result as ".".
std::string normalized(const fs::path& p) {
  // Examples: "a/./b/" becomes "a/b", "" becomes ".", and "/" stays "/" because the loop always
  // keeps one character.
  std::string s = p.lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s.empty() ? "." : s;
}

class PathPlugin final : public Plugin {
 public:
  std::string name() const override { return "path"; }
  std::expected<void, std::string> init(PluginHost& host) override {
    host_ = &host;
    return {};
  }
  bool invoke(PluginCall& call) override {
    const std::string& cmd = call.command;
    // need_path rejects the reply itself when path is missing, so each branch below resolves only
    // when it gets a value; invoke returns true either way.
    auto need_path = [&]() -> std::optional<std::string> {
      auto p = string_arg(call.args, "path");
      if (!p) call.reply.reject_text(bad_argument_text(name(), cmd, "path", "a string"));
      return p;
    };
    if (cmd == "basename") {
      if (auto p = need_path()) {
        // The base comes from the normalised path, so "a/b/" gives "b" rather than an empty name.
        // The ext suffix is cut only when the base ends with it and is not equal to it: "a/b.txt"
        // with ".txt" gives "b", but ".txt" with ".txt" stays ".txt".
        std::string base = fs::path(normalized(*p)).filename().string();
        if (auto ext = string_arg(call.args, "ext"); ext && base.ends_with(*ext) && base != *ext)
          base.resize(base.size() - ext->size());
        call.reply.resolve(base);
      }
    } else if (cmd == "dirname") {
      if (auto p = need_path()) {
        // Normalising first drops a trailing slash, so "a/b/" gives "a". A bare name has an empty
        // parent and yields ".".
        fs::path parent = fs::path(normalized(*p)).parent_path();
        call.reply.resolve(parent.empty() ? "." : parent.string());
      }
    } else if (cmd == "extname") {
      if (auto p = need_path()) {
        // extname works on the raw path and returns the extension without its dot, e.g.
        // "file.tar.gz" gives "gz". A name with no dot, a dot file such as ".bashrc", or a path
        // ending in a slash has an empty extension and is rejected.
        std::string ext = fs::path(*p).extension().string();
        if (ext.empty()) {
          call.reply.reject_text("path " + *p + " has no extension");
        } else {
          call.reply.resolve(ext.substr(1));
        }
      }
    } else if (cmd == "is_absolute") {
      if (auto p = need_path()) call.reply.resolve(fs::path(*p).is_absolute());
    } else if (cmd == "normalize") {
      if (auto p = need_path()) call.reply.resolve(normalized(*p));
    } else if (cmd == "join" || cmd == "resolve") {
      auto parts = string_list(call.args, "paths");
      if (!parts) {
        call.reply.reject_text(bad_argument_text(name(), cmd, "paths", "a list of strings"));
        return true;
      }
      // resolve starts from the process's current directory, while join starts empty. Empty parts
      // are skipped, and an absolute part replaces everything before it, so join ["a", "/b", "c"]
      // gives "/b/c". An empty list joins to ".".
      fs::path out = cmd == "resolve" ? fs::current_path() : fs::path();
      for (const auto& part : *parts)
        if (!part.empty()) out /= part;
      call.reply.resolve(normalized(out));
    } else if (cmd == "resolve_directory") {
      auto dir = call.args.find("directory");
      if (dir == call.args.end() || !dir->is_number_integer()) {
        call.reply.reject_text(bad_argument_text(name(), cmd, "directory", "a base-directory number"));
        return true;
      }
      auto base = base_directory(dir->get<int>(), host_->config());
      if (!base) {
        call.reply.reject_text("unknown path");
        return true;
      }
      fs::path out = *base;
      if (auto rel = string_arg(call.args, "path"); rel && !rel->empty()) {
        fs::path r(*rel);
        // An absolute path or any ".." component is rejected, which keeps the result under the
        // base; "logs/../x" is refused even though it would end inside the base.
        if (r.is_absolute() || std::any_of(r.begin(), r.end(), [](const fs::path& c) { return c == ".."; })) {
          call.reply.reject_text("path " + *rel + " leaves the base directory");
          return true;
        }
        out /= r;
      }
      call.reply.resolve(normalized(out));
    } else {
      return false;
    }
    return true;
  }

 private:
  PluginHost* host_ = nullptr;
};

nlohmann::json size_json(int w, int h) { return {{"width", w}, {"height", h}}; }
nlohmann::json position_json(int x, int y) { return {{"x", x}, {"y", y}}; }

// Geometry and work area are multiplied by the monitor's integer scale factor, e.g. a monitor 1920
// wide at scale 2 is reported as 3840. A null monitor gives JSON null.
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

class WindowPlugin final : public Plugin {
 public:
  std::string name() const override { return "window"; }
  std::expected<void, std::string> init(PluginHost& host) override {
    host_ = &host;
    return {};
  }
  bool invoke(PluginCall& call) override {
    // The window queries granted to the page are the ones answered here.
    const auto granted = granted_plugin_commands(name());
    const std::string& cmd = call.command;
    if (std::find(granted.begin(), granted.end(), cmd) == granted.end()) return false;
    GdkDisplay* display = gdk_display_get_default();
    // These two are rejected rather than returning false, so the page gets an error instead of the
    // command going on to other plug-ins.
    if (cmd == "activity_name" || cmd == "scene_identifier") {
      call.reply.reject(unsupported_command(name(), cmd));
      return true;
    }
    // The commands up to cursor_position need no target window and return before the label lookup
    // below.
    if (cmd == "get_all_windows") {
      nlohmann::json labels = nlohmann::json::array();
      for (auto& w : host_->windows()) labels.push_back(w->label());
      call.reply.resolve(std::move(labels));
      return true;
    }
    if (cmd == "available_monitors") {
      nlohmann::json list = nlohmann::json::array();
      // The display check sits in the loop condition, so with no display the list is empty.
      for (int i = 0; display && i < gdk_display_get_n_monitors(display); ++i)
        list.push_back(monitor_json(gdk_display_get_monitor(display, i)));
      call.reply.resolve(std::move(list));
      return true;
    }
    if (cmd == "primary_monitor") {
      GdkMonitor* m = display ? gdk_display_get_primary_monitor(display) : nullptr;
      // Without a primary monitor the first one takes its place; with no display or no monitors
      // the reply is null.
      if (m == nullptr && display && gdk_display_get_n_monitors(display) > 0) m = gdk_display_get_monitor(display, 0);
      call.reply.resolve(monitor_json(m));
      return true;
    }
    if (cmd == "monitor_from_point") {
      // Missing coordinates default to 0.
      int x = call.args.value("x", 0), y = call.args.value("y", 0);
      call.reply.resolve(display ? monitor_json(gdk_display_get_monitor_at_point(display, x, y)) : nullptr);
      return true;
    }
    if (cmd == "cursor_position") {
      GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
      GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
      int x = 0, y = 0;
      // With no pointer device the reply is (0, 0). The position is passed on unscaled, unlike the
      // monitor and window figures.
      if (pointer) gdk_device_get_position(pointer, nullptr, &x, &y);
      call.reply.resolve(position_json(x, y));
      return true;
    }

    // The target is the label argument or, when that is absent, the calling window.
    std::string label = string_arg(call.args, "label").value_or(call.window_label);
    auto window = runtime_of(*host_).find_window(label);
    if (!window) {
      call.reply.reject_text("window not found: " + label);
      return true;
    }
    GtkWindow* gw = window->gtk_window();
    double scale = window->scale_factor();
    // Logical values become physical pixels by truncation, e.g. a width of 801 at scale 1.25 gives
    // 1001.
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
      GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(gw));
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
      call.reply.resolve(static_cast<bool>(gtk_window_get_decorated(gw)));
    } else if (cmd == "is_resizable" || cmd == "is_maximizable") {
      // is_maximizable reports the same as is_resizable, and is_minimizable is always true.
      call.reply.resolve(static_cast<bool>(gtk_window_get_resizable(gw)));
    } else if (cmd == "is_minimizable") {
      call.reply.resolve(true);
    } else if (cmd == "is_closable") {
      call.reply.resolve(static_cast<bool>(gtk_window_get_deletable(gw)));
    } else if (cmd == "is_visible") {
      call.reply.resolve(window->is_visible());
    } else if (cmd == "is_enabled") {
      call.reply.resolve(static_cast<bool>(gtk_widget_get_sensitive(GTK_WIDGET(gw))));
    } else if (cmd == "is_always_on_top") {
      call.reply.resolve(window->window_state(GDK_WINDOW_STATE_ABOVE));
    } else if (cmd == "theme") {
      gboolean dark = FALSE;
      // The theme follows GTK's global dark-theme preference, not anything set per window.
      g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
      call.reply.resolve(dark ? "dark" : "light");
    } else if (cmd == "internal_toggle_maximize") {
      window->toggle_maximize();
      call.reply.resolve(nullptr);
    }
    return true;
  }

 private:
  PluginHost* host_ = nullptr;
};

class WebviewPlugin final : public Plugin {
 public:
  std::string name() const override { return "webview"; }
  std::expected<void, std::string> init(PluginHost& host) override {
    host_ = &host;
    return {};
  }
  bool invoke(PluginCall& call) override {
    const std::string& cmd = call.command;
    // Each entry pairs a window with a view under the same label.
    if (cmd == "get_all_webviews") {
      nlohmann::json list = nlohmann::json::array();
      for (auto& w : host_->windows()) list.push_back({{"windowLabel", w->label()}, {"label", w->label()}});
      call.reply.resolve(std::move(list));
      return true;
    }
    if (cmd != "webview_position" && cmd != "webview_size" && cmd != "internal_toggle_devtools") return false;
    std::string label = string_arg(call.args, "label").value_or(call.window_label);
    auto window = runtime_of(*host_).find_window(label);
    if (!window) {
      call.reply.reject_text("webview not found: " + label);
      return true;
    }
    double scale = window->scale_factor();
    if (cmd == "webview_position") {
      call.reply.resolve(position_json(0, 0));  // the view fills its window
    } else if (cmd == "webview_size") {
      GtkAllocation a{};
      gtk_widget_get_allocation(GTK_WIDGET(window->web_view()), &a);
      // The size is the view widget's allocation, scaled to physical pixels and truncated the same
      // way as the window sizes.
      call.reply.resolve(size_json(static_cast<int>(a.width * scale), static_cast<int>(a.height * scale)));
    } else {
      window->toggle_devtools();
      call.reply.resolve(nullptr);
    }
    return true;
  }

 private:
  PluginHost* host_ = nullptr;
};

}  // namespace

// Every call allocates a new set of plug-ins; the six that store a host need init before invoke.
PluginList core_plugins() {
  PluginList list;
  list.push_back(std::make_unique<AppPlugin>());
  list.push_back(std::make_unique<EventPlugin>());
  list.push_back(std::make_unique<PathPlugin>());
  list.push_back(std::make_unique<WindowPlugin>());
  list.push_back(std::make_unique<WebviewPlugin>());
  list.push_back(std::make_unique<ResourcesPlugin>());
  // Each unsupported group claims only the commands it names and returns false for any other
  // command under its plug-in name.
  list.push_back(std::make_unique<UnsupportedGroup>(
      "image", std::vector<std::string>{"from_bytes", "from_path", "new", "rgba", "size"}));
  list.push_back(std::make_unique<UnsupportedGroup>(
      "menu", std::vector<std::string>{"append", "create_default", "get", "insert", "is_checked", "is_enabled",
                                       "items", "new", "popup", "prepend", "remove", "remove_at",
                                       "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
                                       "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked",
                                       "set_enabled", "set_icon", "set_text", "text"}));
  list.push_back(std::make_unique<UnsupportedGroup>(
      "tray", std::vector<std::string>{"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
                                       "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click",
                                       "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}));
  return list;
}

}  // namespace quorvane::gtk
