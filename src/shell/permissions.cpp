/*
 * Holds the fixed table of plugin commands the main window is granted, and checks a command
 * against a PermissionSet. main_window_permission_set turns each table entry into the key
 * "plugin:<plugin>|<command>", with one Local grant for windows labelled "main", and sorts the
 * keys. allows depends on that order for its binary search. It checks the deny list first, then
 * each grant's context and window-label glob patterns.
 */
#include "shell/permissions.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace quorvane {

namespace {

// The span points into one of the namespace-scope arrays below, which live for the whole program.
struct PluginCommands {
  std::string_view plugin;
  std::span<const std::string_view> commands;
};

// The order within each list does not matter, because main_window_permission_set sorts the full
// keys it builds.
constexpr std::array<std::string_view, 8> kApp{
    "bundle_type", "identifier", "name", "register_listener", "remove_listener", "shell_version",
    "supports_multiple_windows", "version"};
constexpr std::array<std::string_view, 2> kClipboard{"read_text", "write_text"};
constexpr std::array<std::string_view, 3> kDialog{"message", "open", "save"};
constexpr std::array<std::string_view, 4> kEvent{"emit", "emit_to", "listen", "unlisten"};
constexpr std::array<std::string_view, 5> kImage{"from_bytes", "from_path", "new", "rgba", "size"};
constexpr std::array<std::string_view, 22> kMenu{
    "append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new",
    "popup", "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
    "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
    "set_checked", "set_enabled", "set_icon", "set_text", "text"};
constexpr std::array<std::string_view, 8> kPath{"basename", "dirname", "extname", "is_absolute",
                                                "join", "normalize", "resolve", "resolve_directory"};
constexpr std::array<std::string_view, 2> kProcess{"exit", "restart"};
constexpr std::array<std::string_view, 1> kResources{"close"};
constexpr std::array<std::string_view, 14> kStore{"clear", "delete", "entries", "get", "get_store",
                                                  "has", "keys", "length", "load", "reload",
                                                  "reset", "save", "set", "values"};
constexpr std::array<std::string_view, 12> kTray{
    "get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
    "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path",
    "set_title", "set_tooltip", "set_visible"};
constexpr std::array<std::string_view, 4> kUpdater{"check", "download", "download_and_install", "install"};
constexpr std::array<std::string_view, 6> kWebDriver{"debug_plugin", "execute", "get_active_window_label",
                                                     "get_window_states", "list_windows", "log_frontend"};
constexpr std::array<std::string_view, 4> kWebview{"get_all_webviews", "internal_toggle_devtools",
                                                   "webview_position", "webview_size"};
constexpr std::array<std::string_view, 28> kWindow{
    "activity_name", "available_monitors", "current_monitor", "cursor_position", "get_all_windows",
    "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable",
    "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized",
    "is_minimizable", "is_minimized", "is_resizable", "is_visible", "monitor_from_point",
    "outer_position", "outer_size", "primary_monitor", "scale_factor", "scene_identifier", "theme",
    "title"};

// Each plugin name paired with its commands, searched linearly by granted_plugin_commands.
const std::array<PluginCommands, 15> kGranted{{
    {"app", kApp},
    {"clipboard-manager", kClipboard},
    {"dialog", kDialog},
    {"event", kEvent},
    {"image", kImage},
    {"menu", kMenu},
    {"path", kPath},
    {"process", kProcess},
    {"resources", kResources},
    {"store", kStore},
    {"tray", kTray},
    {"updater", kUpdater},
    {kWebDriverPluginName, kWebDriver},
    {"webview", kWebview},
    {"window", kWindow},
}};

}  // namespace

// The first entry whose name matches exactly wins; an unknown plugin gets an empty span.
std::span<const std::string_view> granted_plugin_commands(std::string_view plugin) {
  for (const auto& entry : kGranted) {
    if (entry.plugin == plugin) return entry.commands;
  }
  return {};
}

bool is_plugin_command(std::string_view command) { return command.starts_with("plugin:"); }

std::string acl_refusal_text(std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}

// '?' matches one character and '*' matches any run, including none. For example, "m*n" against
// "main": the 'm' matches, then '*' is taken to match nothing, and 'a' fails against 'n'. The star
// then takes "a", 'i' fails, the star takes "ai", and 'n' matches, so the result is true.
bool label_matches(std::string_view pattern, std::string_view label) {
  // Iterative glob with backtracking on the last "*".
  size_t p = 0, l = 0, star = std::string_view::npos, mark = 0;
  while (l < label.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == label[l])) {
      ++p;
      ++l;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = l;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      l = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Trailing stars match the empty rest. An empty pattern matches only an empty label.
  return p == pattern.size();
}

bool PermissionSet::allows(std::string_view command, std::string_view window_label,
                           bool from_local_origin) const {
  // A denied command is refused whatever its grants say.
  if (std::find(denied.begin(), denied.end(), command) != denied.end()) return false;
  // The binary search needs allowed sorted by key; with duplicate keys only the first is
  // consulted.
  auto it = std::lower_bound(allowed.begin(), allowed.end(), command,
                             [](const AllowedCommand& a, std::string_view c) { return a.key < c; });
  if (it == allowed.end() || it->key != command) return false;
  for (const auto& grant : it->grants) {
    // A Local grant counts only for a request from the local origin; other grants apply from any
    // origin.
    if (grant.context == ExecutionContext::Local && !from_local_origin) continue;
    for (const auto& pattern : grant.windows)
      if (label_matches(pattern, window_label)) return true;
  }
  // A command with grants but no matching window pattern is refused.
  return false;
}

PermissionSet main_window_permission_set() {
  PermissionSet set;
  for (const auto& group : kGranted) {
    for (std::string_view cmd : group.commands) {
      // Every granted command is limited to the local origin and to windows whose label is exactly
      // "main".
      PermissionGrant grant{ExecutionContext::Local, {"main"}, {}};
      set.allowed.push_back(
          AllowedCommand{"plugin:" + std::string(group.plugin) + "|" + std::string(cmd), {std::move(grant)}});
    }
  }
  // Keys are sorted here so that allows can find them with lower_bound.
  std::sort(set.allowed.begin(), set.allowed.end(),
            [](const AllowedCommand& a, const AllowedCommand& b) { return a.key < b.key; });
  return set;
}

}  // namespace quorvane
