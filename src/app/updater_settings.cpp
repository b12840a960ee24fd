#include "app/app_context.hpp"

namespace quorvane {

// The update endpoint and the public key of the update signatures (minisign).
nlohmann::json updater_settings_value() {
  return nlohmann::json{
      {"endpoints", nlohmann::json::array({"https://updates.quorvane.app/downloads/quorvane/latest.json"})},
      {"pubkey",
       "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgUExBQ0VIT0xERVIKUldRUExBQ0VIT0xERVJQTEFDRUhPTERFUlBMQUNFSE9MREVSUExBQ0VIT0xERVI="},
      {"windows", {{"installMode", "passive"}}}};
}

}  // namespace quorvane
