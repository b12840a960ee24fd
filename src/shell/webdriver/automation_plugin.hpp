#pragma once

#include <memory>

#include "shell/plugin.hpp"

namespace quorvane::webdriver {

// Plug-in "webdriver": the automation commands the page (and the WebDriver server's page-side
// script) can call, and the page-side scripts themselves:
// - list_windows: the labels of the open windows;
// - get_active_window_label: the focused window's label, else the first window's, else null;
// - get_window_states: per window its label, title, url, geometry and state flags;
// - execute {script, args?, label?}: runs a script like WebDriver's "execute script" in a window
//   (default: the caller's) and answers its value, or rejects with {error, message};
// - log_frontend {level?, message}: writes a page message to standard error and keeps the recent
//   ones;
// - debug_plugin: the server's port and session state, the windows and the recent page messages.
std::unique_ptr<Plugin> make_automation_plugin();

// Shared with the server plug-in so that debug_plugin can tell about it.
void note_server_listening(int port);
void note_server_session_probe(std::function<bool()> has_session);

}  // namespace quorvane::webdriver
