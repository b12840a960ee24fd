#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/assets/page_assets.hpp"
#include "shell/permissions.hpp"

namespace quorvane {

struct SemanticVersion {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string to_string() const {
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  }
  bool operator==(const SemanticVersion&) const = default;
};

// "1.2.3" (no pre-release or build part); nothing when it does not parse.
std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

struct AppIdentity {
  std::string product_name;
  std::string version;
  std::string identifier;
};

struct WindowConfig {
  std::string label = "main";
  std::string url = "index.html";  // relative: served from the asset table
  std::string title;
  int width = 800, height = 600;
  std::optional<int> min_width, min_height, max_width, max_height;
  bool create_at_startup = true;
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  bool decorations = true, visible = true, focus = true;
  bool fullscreen = false, maximized = false, always_on_top = false;
  bool center = false;
  bool drag_drop = true;
};

struct SecurityConfig {
  std::optional<std::string> content_security_policy;  // none configured: documents go out without one
};

struct BuildConfig {
  std::string dev_url;
  std::string frontend_dist;
};

struct PackageInfo {
  std::string name;
  SemanticVersion version;
  std::string authors;
  std::string description;
  std::string package_name;
};

// Raw RGBA pixels, 4 bytes each, stored in the program.
struct WindowIcon {
  std::span<const std::uint8_t> rgba;
  int width = 0, height = 0;
};

// Everything the window shell needs to know about the application, fixed when the program is built.
struct AppConfig {
  AppIdentity identity;
  std::vector<WindowConfig> windows;
  bool global_page_api = true;
  SecurityConfig security;
  BuildConfig build;
  std::vector<std::string> bundle_icons;
  nlohmann::json plugin_settings = nlohmann::json::object();  // plug-in name → settings value
  PackageInfo package;
  WindowIcon default_window_icon;
  PermissionSet permissions;
  std::unique_ptr<const PageAssetTable> assets;
  std::vector<std::string_view> page_api_scripts;  // injected into every page, in order
};

}  // namespace quorvane
