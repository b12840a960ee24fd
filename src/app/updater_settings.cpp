#include "app/app_context.hpp"
#include "shell/updater/settings.hpp"

namespace quorvane {

// The update endpoint and the public key of the update signatures, fixed when the program is built.
nlohmann::json updater_settings_value() { return updater::configured_updater_settings_json(); }

}  // namespace quorvane
