/*
 * Checks that when the handle cannot resolve its data directory, both app_data_dir and
 * stored_archive_path fail with a catalog error that puts "app data dir: " before the resolver's
 * reason.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "commands/data_dir.hpp"

namespace quorvane {
namespace {

TEST(AppDataDirOfHandle, PrefixesTheResolversReason) {
  // Only the directory lookup is answered; members that return references abort, so a path through
  // any of them would end the run.
  struct Failing : AppHandle {
    std::expected<std::filesystem::path, std::string> resolve_app_data_dir() const override {
      return std::unexpected(std::string("could not determine the home directory"));
    }
    SettingsStoreRegistry& settings_stores() override { std::abort(); }
    FileDialogs& dialogs() override { std::abort(); }
    std::shared_ptr<WebWindow> get_window(std::string_view) override { return nullptr; }
    std::expected<void, std::string> post_to_main_thread(std::function<void()>) override { return {}; }
    ManagedState& managed_state() override { std::abort(); }
    WorkerPool& async_runtime() override { std::abort(); }
    std::string start_url() const override { return {}; }
  } app;
  EXPECT_EQ(app_data_dir(app).error(), AppError::catalog("app data dir: could not determine the home directory"));
  EXPECT_EQ(stored_archive_path(app).error(), AppError::catalog("app data dir: could not determine the home directory"));
}

}  // namespace
}  // namespace quorvane
