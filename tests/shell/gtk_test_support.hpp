#pragma once

// Runs the GTK shell in-process under Xvfb with the embedded page and a stand-in command handler.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "../support/shell_harness.hpp"
#include "shell/gtk/plugins/plugins.hpp"
#include "shell/gtk/gtk_runtime.hpp"
#include "shell/shell_builder.hpp"
#include "shell/assets/page_assets_embedded.hpp"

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
inline std::vector<ReplyChannel>& held_replies() {
  static std::vector<ReplyChannel> held;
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
      request.reply.resolve(j->dump());
    else
      request.reply.resolve(json(std::get<RawBytes>(request.payload).bytes).dump());
    return true;
  }
  if (request.command == "fail") {
    request.reply.reject(R"({"code":"no_archive","message":"no archive loaded","suggestion":null})");
    return true;
  }
  if (request.command == "archive_status") {
    request.reply.resolve(R"({"loaded":false,"originalName":null,"importedAt":null,"counts":null,"ranges":null})");
    return true;
  }
  if (request.command == "is_e2e_session") {
    request.reply.resolve("true");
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

// Runs the shell; `body` gets the host and window "main" once the page is loaded. Unless the body
// ends the loop itself, the shell is asked to exit afterwards.
inline ShellExit run_shell(const std::function<void(PluginHost&, ShellWindow&)>& body) {
  use_private_data_home();
  ShellBuilder builder;
  builder.plugin(gtk::make_clipboard_plugin());
  builder.plugin(gtk::make_dialog_plugin());
  builder.plugin(gtk::make_process_plugin());
  builder.plugin(gtk::make_store_plugin());
  builder.invoke_handler(fake_handler);
  builder.on_started([&](PluginHost& host) {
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
  });
  return builder.run(test_config());
}

}  // namespace quorvane::shell_test
