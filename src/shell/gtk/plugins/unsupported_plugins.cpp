/*
 * Answers the commands of groups that cannot work on this platform. An UnsupportedGroup claims
 * only the commands the permissions grant to its name and rejects each with unsupported_command's
 * message, leaving the others unclaimed.
 */
#include <algorithm>

#include "shell/gtk/plugins/plugins.hpp"
#include "shell/permissions.hpp"

namespace quorvane::gtk {

nlohmann::json unsupported_command(std::string_view plugin, std::string_view command) {
  // For example, plugin "tray" and command "new" give "plugin:tray|new is not supported on this
  // platform".
  return nlohmann::json("plugin:" + std::string(plugin) + "|" + std::string(command) +
                        " is not supported on this platform");
}

namespace {

// A group whose granted commands have no meaning here: each is answered as unsupported.
class UnsupportedGroup final : public Plugin {
 public:
  explicit UnsupportedGroup(std::string name) : name_(std::move(name)) {}
  std::string name() const override { return name_; }
  bool invoke(PluginCall& call) override {
    const auto granted = granted_plugin_commands(name_);
    // The granted list is read again on each call; an ungranted command returns false.
    if (std::find(granted.begin(), granted.end(), call.command) == granted.end()) return false;
    call.reply.reject(unsupported_command(name_, call.command));
    return true;
  }

 private:
  std::string name_;
};

}  // namespace

std::unique_ptr<Plugin> make_unsupported_group(std::string name) {
  return std::make_unique<UnsupportedGroup>(std::move(name));
}

}  // namespace quorvane::gtk
