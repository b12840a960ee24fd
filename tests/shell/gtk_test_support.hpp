#pragma once

// Runs the GTK shell in-process under Xvfb with the embedded page and a stand-in command handler.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <gtk/gtk.h>

#include "../support/shell_harness.hpp"
#include "shell/assets/page_assets_embedded.hpp"
#include "shell/gtk/app_handle.hpp"
#include "shell/gtk/main_thread.hpp"
#include "shell/gtk/plugins/plugins.hpp"
#include "shell/gtk/runtime.hpp"
#include "shell/shell_builder.hpp"

namespace quorvane::shell_test {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::eval;
using testing::invoke;
using testing::spin_until;

inline AppConfig test_config() {
  AppConfig c;
  c.identity = {"Quorvane", "0.1.10", "com.quorvane.desktop"};
  WindowConfig w;
  w.label = "main";
  w.title = "Quorvane";
  w.width = 960;
  w.height = 780;
  w.min_width = 640;
  w.min_height = 520;
  c.windows.push_back(w);
  c.package = {"Quorvane", {0, 1, 10}, "you", "Quorvane", "app"};
  c.permissions = main_window_permission_set();
  c.assets = std::make_unique<const PageAssetTable>(generated::embedded_page_assets());
  return c;
}

// Requests the stand-in handler keeps unanswered ("hold"), for tests of what happens to them.
inline std::vector<Reply>& held_replies() {
  static std::vector<Reply> held;
  return held;
}

// A stand-in for the application's dispatcher: the bridge and the refusal path are under test.
inline bool fake_handler(CommandRequest& request) {
  if (request.command == "hold") {
    held_replies().push_back(std::move(request.reply));
    return true;
  }
  if (request.command == "echo") {
    if (auto* j = std::get_if<json>(&request.payload))
      request.reply.resolve(*j);
    else
      request.reply.resolve(json(std::get<RawBytes>(request.payload).bytes));
    return true;
  }
  if (request.command == "fail") {
    request.reply.reject(JsonText{R"({"code":"no_archive","message":"no archive loaded","suggestion":null})"});
    return true;
  }
  if (request.command == "archive_status") {
    request.reply.resolve(
        JsonText{R"({"loaded":false,"originalName":null,"importedAt":null,"counts":null,"ranges":null})"});
    return true;
  }
  if (request.command == "is_e2e_session") {
    request.reply.resolve(true);
    return true;
  }
  return false;
}

inline fs::path data_dir() { return fs::path(std::getenv("XDG_DATA_HOME")) / "com.quorvane.desktop"; }

// Each test process gets a data directory of its own, so tests running side by side never share
// "settings.json".
inline void use_private_data_home() {
  static const fs::path home = [] {
    fs::path p = fs::temp_directory_path() / ("quorvane-shell-test-" + std::to_string(getpid()));
    fs::remove_all(p);
    fs::create_directories(p);
    setenv("XDG_DATA_HOME", p.c_str(), 1);
    return p;
  }();
  (void)home;
}

// The plug-ins the application registers itself, but the updater and WebDriver's.
inline PluginList test_plugins() {
  PluginList plugins;
  plugins.push_back(gtk::make_clipboard_plugin());
  plugins.push_back(gtk::make_dialog_plugin());
  plugins.push_back(gtk::make_process_plugin());
  plugins.push_back(gtk::make_store_plugin());
  return plugins;
}

// Runs `body` with the host and window "main" once the page is loaded. Unless the body ends the
// loop itself, the shell is asked to exit afterwards.
inline StartedHook when_page_loaded(std::function<void(PluginHost&, ShellWindow&)> body) {
  return [body = std::move(body)](PluginHost& host) {
    auto main = host.window("main");
    if (!main) {
      ADD_FAILURE() << "no window main";
      host.request_exit(1);
      return;
    }
    if (!testing::wait_for_page(*main)) {
      ADD_FAILURE() << "page did not load";
    } else {
      body(host, *main);
    }
    if (!host.windows().empty()) host.request_exit(0);
  };
}

// Runs the shell as the application does, through its builder; `extra` plug-ins come after the
// usual ones.
inline ShellExit run_shell(const std::function<void(PluginHost&, ShellWindow&)>& body, PluginList extra = {}) {
  use_private_data_home();
  ShellBuilder builder;
  for (auto& plugin : test_plugins()) builder.plugin(std::move(plugin));
  for (auto& plugin : extra) builder.plugin(std::move(plugin));
  builder.invoke_handler(fake_handler);
  builder.on_started(when_page_loaded(body));
  return builder.run(test_config());
}

// Runs the GTK runtime itself, for tests of its parts (the page bridge) that the plug-in contract
// does not show.
inline ShellExit run_runtime(const std::function<void(gtk::Runtime&, ShellWindow&)>& body) {
  use_private_data_home();
  gtk::mark_main_thread();
  if (!gtk_init_check(nullptr, nullptr)) {
    ADD_FAILURE() << "no display";
    return ShellExit{1, "no display", false};
  }
  AppConfig config = test_config();
  auto shared = std::make_shared<gtk::ShellShared>(config.identity.identifier);
  gtk::Runtime runtime(shared, std::move(config), test_plugins(), fake_handler);
  return runtime.run(nullptr, when_page_loaded([&](PluginHost&, ShellWindow& w) { body(runtime, w); }));
}

}  // namespace quorvane::shell_test
