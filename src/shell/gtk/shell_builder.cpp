/*
 * Collects the plug-ins, the setup and start hooks and the command handler, then runs a GTK
 * Runtime over them; run() moves the plug-ins and handler into that Runtime.
 */
#include <gtk/gtk.h>

#include "shell/shell_builder.hpp"
#include "shell/gtk/main_thread.hpp"
#include "shell/gtk/runtime.hpp"

namespace quorvane {

ShellBuilder::ShellBuilder() = default;

ShellBuilder& ShellBuilder::plugin(std::unique_ptr<Plugin> plugin) {
  plugins_.push_back(std::move(plugin));
  return *this;
}
ShellBuilder& ShellBuilder::setup(SetupStep step) {
  setup_ = std::move(step);
  return *this;
}
ShellBuilder& ShellBuilder::invoke_handler(CommandHandler handler) {
  handler_ = std::move(handler);
  return *this;
}
ShellBuilder& ShellBuilder::on_started(StartedHook hook) {
  started_ = std::move(hook);
  return *this;
}

ShellExit ShellBuilder::run(AppConfig config) {
  // The calling thread becomes the main thread that the runtime later checks against.
  gtk::mark_main_thread();
  // Without a display nothing is built and status 101 is returned.
  if (!gtk_init_check(nullptr, nullptr)) {
    return ShellExit{101, "error while running the application: cannot open the display", false};
  }
  auto shared = std::make_shared<gtk::ShellShared>(config.identity.identifier);
  auto runtime = std::make_unique<gtk::Runtime>(shared, std::move(config), std::move(plugins_), std::move(handler_));
  ShellExit exit = runtime->run(setup_, started_);
  // The runtime is destroyed before the exit is returned, so its windows are gone by then.
  runtime.reset();
  return exit;
}

}  // namespace quorvane
