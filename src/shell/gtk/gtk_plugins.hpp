#pragma once

#include <memory>

#include "shell/plugin.hpp"

namespace quorvane {

// The ordinary plug-ins of the GTK shell, each named as the page calls it.
std::unique_ptr<Plugin> make_clipboard_plugin();  // "clipboard-manager"
std::unique_ptr<Plugin> make_dialog_plugin();     // "dialog"
std::unique_ptr<Plugin> make_process_plugin();    // "process"
std::unique_ptr<Plugin> make_store_plugin();      // "store"

}  // namespace quorvane
