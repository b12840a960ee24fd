/*
 * Drops a value from the host's resource table for the page's "close" command, taking its id from
 * "rid". The reply resolves to null whether or not that id was present, because the bool from
 * close_resource is not read.
 */
#include "shell/gtk/plugins/plugin_support.hpp"
#include "shell/gtk/plugins/plugins.hpp"

namespace quorvane::gtk {
namespace {

// "close" drops a value of the shared resource table.
class ResourcesPlugin final : public HostedPlugin {
 public:
  std::string name() const override { return "resources"; }
  bool invoke(PluginCall& call) override {
    if (call.command != "close") return false;
    PluginArgs args(call.args, name(), call.command);
    auto rid = args.integer<std::uint32_t>("rid");
    if (!args) return refuse(call, args);
    host_->close_resource(*rid);
    call.reply.resolve(nullptr);
    return true;
  }
};

}  // namespace

std::unique_ptr<Plugin> make_resources_plugin() { return std::make_unique<ResourcesPlugin>(); }

}  // namespace quorvane::gtk
