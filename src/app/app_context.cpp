/*
 * Builds the application configuration from compile-time constants and the asset table handed in.
 * It sets one main window, the global page API flag, build paths, bundle icons, the updater
 * settings and package information with a parsed version. It also sets the window icon,
 * permissions, the asset table and the page-API scripts. `context_thread_main` only forwards its
 * table. `must_parse_version` throws when the version constant does not parse.
 */
#include "app/app_context.hpp"

#include <stdexcept>

#include "app/page_api_scripts.hpp"
#include "app/window_icon.hpp"
#include "shell/app_handle.hpp"

namespace quorvane {

namespace {

// Throwing rather than returning nothing means a malformed constant cannot produce a package
// without a version.
SemanticVersion must_parse_version(std::string_view text) {
  auto v = parse_semantic_version(text);
  if (!v) throw std::runtime_error("invalid version constant: " + std::string(text));
  return *v;
}

}  // namespace

AppConfig build_app_context(PageAssetTable assets) {
  AppConfig c;
  c.identity = AppIdentity{std::string(kProductName), std::string(kAppVersion), std::string(kAppIdentifier)};

  WindowConfig main;
  main.label = std::string(kMainWindowLabel);
  main.url = "index.html";
  main.title = std::string(kProductName);
  main.width = 960;
  main.height = 780;
  // The minimum of 640×520 stays below the opening size of 960×780.
  main.min_width = 640;
  main.min_height = 520;
  c.windows.push_back(std::move(main));

  c.global_page_api = true;
  c.security = SecurityConfig{};  // no content security policy
  c.build = BuildConfig{"http://localhost:5173/", "../dist"};
  c.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                    "icons/icon.ico"};
  // Plug-in settings are an object keyed by plug-in name; only "updater" is set.
  c.plugin_settings = nlohmann::json::object({{"updater", updater_settings_value()}});
  c.package = PackageInfo{std::string(kProductName), must_parse_version(kAppVersion), "you",
                          std::string(kProductName), "app"};
  c.default_window_icon = WindowIcon{kWindowIconRgba, kWindowIconSize, kWindowIconSize};
  c.permissions = main_window_permission_set();
  c.assets = std::make_unique<const PageAssetTable>(assets);
  // The constant script list is copied into the configuration's own container.
  c.page_api_scripts.assign(kPageApiScripts.begin(), kPageApiScripts.end());
  return c;
}

// The table is handed on by move rather than copied again.
AppConfig context_thread_main(PageAssetTable assets) { return build_app_context(std::move(assets)); }

}  // namespace quorvane
