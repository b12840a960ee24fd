#pragma once

// The program's own start-up (plug-ins, set-up, dispatcher, configuration) run in-process under
// Xvfb with the embedded page, in a data directory of its own.
#include <gtest/gtest.h>

#include <cstdlib>

#include "../support/shell_harness.hpp"
#include "app/app_context.hpp"
#include "app/run.hpp"
#include "catalog/archive_meta.hpp"
#include "shell/assets/page_assets_embedded.hpp"
#include "temp_dir.hpp"
#include "workbook_fixture.hpp"

namespace quorvane {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::eval;
using testing::invoke;
using testing::ScopedEnv;
using testing::spin_until;
using testing::TempDir;

class AppWindowTest : public ::testing::Test {
 protected:
  TempDir data_home;
  ScopedEnv xdg{"XDG_DATA_HOME", data_home.path().c_str()};
  ScopedEnv no_webdriver{"QUORVANE_WEBDRIVER_PORT", nullptr};
  // The page's update check goes to a closed loopback port instead of the network.
  ScopedEnv updates{"QUORVANE_UPDATER_TEST_ENDPOINT", "https://127.0.0.1:9/downloads/quorvane/latest.json"};
  fs::path data_dir() const { return data_home / "com.quorvane.desktop"; }

  ShellExit run_app(const std::function<void(PluginHost&, ShellWindow&)>& body) {
    ShellBuilder builder = assemble_app_builder();
    builder.on_started([&](PluginHost& host) {
      auto main = host.window("main");
      if (!main || !testing::wait_for_page(*main)) {
        ADD_FAILURE() << "window main did not load its page";
      } else {
        body(host, *main);
      }
      if (!host.windows().empty()) host.request_exit(0);
    });
    return builder.run(build_app_context(generated::embedded_page_assets()));
  }

  void store_workbook(const std::optional<ArchiveMeta>& file_meta, const std::optional<json>& entry) {
    fs::create_directories(data_dir());
    testing::write_workbook(data_dir() / "prompt_archive.xlsx");
    if (file_meta) testing::write_file(data_dir() / "archive_meta.json", archive_meta_file_text(*file_meta));
    if (entry) testing::write_file(data_dir() / "settings.json", json{{"archive", *entry}}.dump());
  }
};

}  // namespace quorvane
