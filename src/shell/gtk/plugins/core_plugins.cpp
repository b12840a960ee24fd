/*
 * Builds the core plug-in list in a fixed order: the app, event, path, window, webview and
 * resources plug-ins, then one unsupported-command group each for image, menu and tray.
 */
#include "shell/gtk/plugins/plugins.hpp"

namespace quorvane::gtk {

std::unique_ptr<Plugin> make_app_plugin();
std::unique_ptr<Plugin> make_event_plugin();
std::unique_ptr<Plugin> make_path_plugin();
std::unique_ptr<Plugin> make_window_plugin();
std::unique_ptr<Plugin> make_webview_plugin();
std::unique_ptr<Plugin> make_resources_plugin();
std::unique_ptr<Plugin> make_unsupported_group(std::string name);

PluginList core_plugins() {
  PluginList list;
  list.push_back(make_app_plugin());
  list.push_back(make_event_plugin());
  list.push_back(make_path_plugin());
  list.push_back(make_window_plugin());
  list.push_back(make_webview_plugin());
  list.push_back(make_resources_plugin());
  for (const char* group : {"image", "menu", "tray"}) list.push_back(make_unsupported_group(group));
  return list;
}

}  // namespace quorvane::gtk
