/*
 * Ends or restarts the program for the page. Each command resolves its reply before it asks the
 * host to act, so the answer is given before the windows close; any other command returns false
 * and stays unclaimed.
 */
#include "shell/gtk/plugins/plugin_support.hpp"
#include "shell/gtk/plugins/plugins.hpp"

namespace quorvane::gtk {
namespace {

// Ending or restarting the program on the page's request.
class ProcessPlugin final : public HostedPlugin {
 public:
  std::string name() const override { return "process"; }
  bool invoke(PluginCall& call) override {
    if (call.command == "exit") {
      PluginArgs args(call.args, name(), call.command);
      // Without "code" the status is 0; a value that is not an int marks the arguments as refused,
      // and the next check answers that.
      const int code = args.integer_or<int>("code", 0);
      if (!args) return refuse(call, args);
      call.reply.resolve(nullptr);
      host_->request_exit(code);
      return true;
    }
    if (call.command == "restart") {
      call.reply.resolve(nullptr);
      host_->request_restart();
      return true;
    }
    return false;
  }
};

}  // namespace

std::unique_ptr<Plugin> make_process_plugin() { return std::make_unique<ProcessPlugin>(); }

}  // namespace quorvane::gtk
