#pragma once

#include <array>
#include <string_view>

namespace quorvane {

// The global page API, in injection order: the core script publishing `window.__QUORVANE__`, then
// one script each for the clipboard, dialog, log, process, settings-store and updater plug-ins.
// Each plug-in script does nothing unless the core object exists.
extern const std::array<std::string_view, 7> kPageApiScripts;

}  // namespace quorvane
