#pragma once

#include <memory>
#include <string>

#include "shell/app_handle.hpp"
#include "shell/gtk/file_dialogs.hpp"
#include "shell/managed_state.hpp"
#include "shell/settings_store.hpp"
#include "base/worker_pool.hpp"

namespace quorvane::gtk {

class Runtime;

// The state behind the application handle: lives as long as any handle (detached threads may keep
// one after the loop has ended).
struct ShellShared {
  explicit ShellShared(std::string identifier);
  std::string identifier;
  SettingsStoreRegistry stores;
  ManagedState managed;
  GtkFileDialogs dialogs;
  WorkerPool pool{4};
  Runtime* runtime = nullptr;  // main thread only; null once the loop has ended
};

class GtkAppHandle final : public AppHandle {
 public:
  explicit GtkAppHandle(std::shared_ptr<ShellShared> shared) : shared_(std::move(shared)) {}
  std::expected<std::filesystem::path, std::string> resolve_app_data_dir() const override;
  SettingsStoreRegistry& settings_stores() override { return shared_->stores; }
  FileDialogs& dialogs() override { return shared_->dialogs; }
  std::shared_ptr<WebWindow> get_window(std::string_view label) override;
  std::expected<void, std::string> post_to_main_thread(std::function<void()> task) override;
  ManagedState& managed_state() override { return shared_->managed; }
  WorkerPool& async_runtime() override { return shared_->pool; }
  std::string start_url() const override;

 private:
  std::shared_ptr<ShellShared> shared_;
};

}  // namespace quorvane::gtk
