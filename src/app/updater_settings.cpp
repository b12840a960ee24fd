#include "app/app_context.hpp"
#include "shell/updater/settings.hpp"

namespace quorvane {

// The update endpoint and the minisign public key of the update signatures, fixed at build time
// (CMake cache variables QUORVANE_UPDATE_ENDPOINT and QUORVANE_UPDATE_PUBKEY).
nlohmann::json updater_settings_value() { return updater::configured_updater_settings_json(); }

}  // namespace quorvane
