#pragma once

// The plug-ins of the GTK shell, each named as the page calls it.

#include <memory>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/plugin.hpp"

namespace quorvane::gtk {

// Registered by the application, in its order.
std::unique_ptr<Plugin> make_clipboard_plugin();  // "clipboard-manager"
std::unique_ptr<Plugin> make_dialog_plugin();     // "dialog"
std::unique_ptr<Plugin> make_process_plugin();    // "process"
std::unique_ptr<Plugin> make_store_plugin();      // "store"

// The shell's own groups, always present: app, event, path, window, webview, resources, and the
// groups with no meaning on this platform (image, menu, tray).
PluginList core_plugins();

// The JSON error value for a plug-in command that cannot work on this platform.
nlohmann::json unsupported_command(std::string_view plugin, std::string_view command);

}  // namespace quorvane::gtk
