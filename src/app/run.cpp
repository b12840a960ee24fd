/*
 * Drives start-up. It assembles the shell builder with its plug-ins, setup step and command
 * handler, then builds the application configuration on a separate thread with an 8 MiB stack and
 * joins it. Finally it hands the configuration to the shell and passes the shell's exit to
 * finish_process. A configuration failure prints its text and exits with status 101 before the
 * shell runs.
 */
#include "app/run.hpp"

#include <pthread.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>

#include "app/app_context.hpp"
#include "app/webdriver_port.hpp"
#include "commands/dispatch.hpp"
#include "commands/setup.hpp"
#include "platform/posix/process.hpp"
#include "shell/assets/page_assets_embedded.hpp"
#include "shell/gtk/plugins/plugins.hpp"
#include "shell/gtk/webkit_view_host.hpp"
#include "shell/updater/plugin.hpp"
#include "shell/webdriver/automation_plugin.hpp"
#include "shell/webdriver/server_plugin.hpp"

namespace quorvane {

namespace {

// Shared by the starting thread and the context thread: assets go in, config comes out, and config
// is read only after the join.
struct ContextJob {
  PageAssetTable assets;
  std::optional<AppConfig> config;
};

// Catching everything keeps an exception from escaping the thread entry, where it would terminate
// the process; the empty config reports the failure instead.
void* context_thread_entry(void* data) {
  pthread_setname_np(pthread_self(), kContextThreadName);
  auto* job = static_cast<ContextJob*>(data);
  try {
    job->config = context_thread_main(std::move(job->assets));
  } catch (...) {
    // Ending abnormally: `config` stays empty and the waiting thread reports it.
  }
  return nullptr;
}

[[noreturn]] void fatal(const std::string& message) {
  std::cerr << message << std::endl;
  std::exit(101);
}

}  // namespace

ShellBuilder assemble_app_builder() {
  ShellBuilder builder;
  builder.plugin(gtk::make_clipboard_plugin());
  builder.plugin(gtk::make_dialog_plugin());
  builder.plugin(gtk::make_process_plugin());
  builder.plugin(gtk::make_store_plugin());
  builder.plugin(std::make_unique<updater::UpdaterPlugin>());
  // Any value, even an empty one, enables both WebDriver plug-ins. The value only chooses the
  // port: "+9515" gives 9515, and "abc" gives 4445.
  if (const char* raw = std::getenv(kWebDriverPortVariable); raw != nullptr) {
    builder.plugin(webdriver::make_automation_plugin());
    builder.plugin(webdriver::make_server_plugin(webdriver_port_from(raw), gtk::make_main_view_host,
                                                 std::string(kPageOrigin)));
  }
  builder.setup(setup_app);
  builder.invoke_handler([](CommandRequest& request) { return dispatch_command(request); });
  return builder;
}

std::expected<AppConfig, std::string> build_config_on_context_thread(PageAssetTable assets) {
  ContextJob job{std::move(assets), std::nullopt};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, CONTEXT_THREAD_STACK);
  pthread_t thread{};
  // job lives in this stack frame, so the join below must complete before the function returns.
  int rc = pthread_create(&thread, &attr, context_thread_entry, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) return std::unexpected("unable to create thread with 8MiB stack: " + std::string(std::strerror(rc)));
  pthread_join(thread, nullptr);
  // An empty config after the join means context_thread_main threw.
  if (!job.config) return std::unexpected(std::string("failed to create the generated application configuration"));
  return std::move(*job.config);
}

void run() {
  ShellBuilder builder = assemble_app_builder();
  auto config = build_config_on_context_thread(generated::embedded_page_assets());
  if (!config) fatal(config.error());
  ShellExit exit = builder.run(std::move(*config));
  finish_process(exit);
}

void app_main() {
  reap_previous_helpers();
  run();
}

}  // namespace quorvane
