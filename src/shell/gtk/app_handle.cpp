/*
 * Implements the application handle over the shared shell state; every handle copy reaches the
 * same registry, pool and dialogs through one shared pointer.
 */
#include "shell/gtk/app_handle.hpp"

#include "shell/app_data_dir.hpp"
#include "shell/shell_builder.hpp"
#include "shell/gtk/main_thread.hpp"
#include "shell/gtk/runtime.hpp"

namespace quorvane::gtk {

ShellShared::ShellShared(std::string id)
    : identifier(std::move(id)), stores([this] { return resolve_user_app_data_dir(identifier); }) {}

std::expected<std::filesystem::path, std::string> GtkAppHandle::resolve_app_data_dir() const {
  return resolve_user_app_data_dir(shared_->identifier);
}

std::shared_ptr<WebWindow> GtkAppHandle::get_window(std::string_view label) {
  // Off the main thread, or after the loop has ended and runtime is null, the answer is nullptr.
  if (!on_main_thread() || shared_->runtime == nullptr) return nullptr;
  return shared_->runtime->find_window(label);
}

std::expected<void, std::string> GtkAppHandle::post_to_main_thread(std::function<void()> task) {
  if (!post_main(std::move(task))) return std::unexpected(std::string("the event loop is not running"));
  return {};
}

std::string GtkAppHandle::start_url() const { return std::string(kPageStartUrl); }

}  // namespace quorvane::gtk
