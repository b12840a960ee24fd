#pragma once

#include "shell/plugin.hpp"
#include "shell/plugin_args.hpp"

namespace quorvane::gtk {

// Answers the call with the arguments' refusal; true, as `Plugin::invoke` answers for a command
// it knows.
inline bool refuse(PluginCall& call, const PluginArgs& args) {
  call.reply.refuse(args.refusal());
  return true;
}

// A plug-in that keeps the host it was started with.
class HostedPlugin : public Plugin {
 public:
  std::expected<void, std::string> init(PluginHost& host) override {
    host_ = &host;
    return {};
  }

 protected:
  PluginHost* host_ = nullptr;
};

}  // namespace quorvane::gtk
