/*
 * Supports the automation mode switched on by the QUORVANE_E2E environment variable: it checks the
 * start address, reloads the main window to it and gates the automation-only commands. The reload
 * exists twice: as a closure posted from a delayed thread that drops every failure, and as a
 * command body that reports each failure.
 */
#include "commands/e2e.hpp"

#include <uriparser/Uri.h>

#include <cstdlib>
#include <thread>

#include "commands/archive_commands.hpp"

namespace quorvane {

bool is_e2e_enabled() {
  const char* value = std::getenv("QUORVANE_E2E");
  return value != nullptr && std::string_view(value) == "1";
}

std::expected<std::string, std::string> parse_address(std::string_view text) {
  std::string owned(text);
  UriUriA uri{};
  const char* error_at = nullptr;
  if (uriParseSingleUriExA(&uri, owned.data(), owned.data() + owned.size(), &error_at) != URI_SUCCESS) {
    return std::unexpected(std::string("invalid URL syntax"));
  }
  bool has_scheme = uri.scheme.first != nullptr && uri.scheme.first != uri.scheme.afterLast;
  uriFreeUriMembersA(&uri);
  // An empty text, or one without a scheme such as "index.html", is refused as relative.
  if (owned.empty() || !has_scheme) return std::unexpected(std::string("relative URL without a base"));
  return owned;
}

std::function<void()> reload_frontend_closure(std::shared_ptr<AppHandle> app) {
  return [app = std::move(app)]() mutable {
    auto window = app->get_window(kMainWindowLabel);
    if (!window) return;
    if (auto address = parse_address(app->start_url())) (void)window->navigate(*address);
    (void)window->evaluate_script(std::string(kE2eFlagScript));
    // Drops the closure's window and application references as soon as the reload is done, not
    // when the closure is destroyed.
    window.reset();
    app.reset();
  };
}

void e2e_reload_thread(std::shared_ptr<AppHandle> app) {
  std::this_thread::sleep_for(E2E_RELOAD_DELAY);
  // The closure gets its own copy of the shared pointer, which keeps the application alive until
  // the closure has run on the main thread.
  AppHandle& handle = *app;
  (void)handle.post_to_main_thread(reload_frontend_closure(app));  // the closure owns a clone
}

Result<void> e2e_reload_frontend(AppHandle& app) {
  if (!is_e2e_enabled()) return std::unexpected(invalid_input("e2e_disabled", "e2e_reload_frontend requires QUORVANE_E2E=1"));
  auto window = app.get_window(kMainWindowLabel);
  if (!window) return std::unexpected(invalid_input("no_window", "main window not found"));
  auto address = parse_address(app.start_url());
  if (!address) return std::unexpected(invalid_input_owned("bad_url", std::move(address.error())));
  // This body only navigates; the page flag script is run by reload_frontend_closure.
  if (auto navigated = window->navigate(*address); !navigated) {
    return std::unexpected(AppError::catalog(std::move(navigated.error())));
  }
  return {};
}

Result<ArchiveStatus> import_archive_from_path(AppHandle& app, SharedArchiveState& state, std::string path) {
  if (!is_e2e_enabled()) {
    return std::unexpected(invalid_input("e2e_disabled", "import_archive_from_path requires QUORVANE_E2E=1"));
  }
  return import_from_path(app, state, std::filesystem::path(std::move(path)));
}

}  // namespace quorvane
