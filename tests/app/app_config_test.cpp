// The program's fixed configuration, its plug-in set and the WebDriver port rule.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/app_context.hpp"
#include "app/page_api_scripts.hpp"
#include "app/run.hpp"
#include "app/webdriver_port.hpp"
#include "shell/assets/page_assets_embedded.hpp"
#include "temp_dir.hpp"

namespace quorvane {
namespace {

using testing::ScopedEnv;

// Collects the plug-in names in the order the builder holds them, so the comparisons below check
// order as well as membership.
std::vector<std::string> plugin_names(const ShellBuilder& builder) {
  std::vector<std::string> names;
  for (const auto& p : builder.plugins()) names.push_back(p->name());
  return names;
}

// The order assemble_app_builder registers the ordinary plug-ins in; both start-up tests compare
// against it element by element.
const std::vector<std::string> kOrdinary = {"clipboard-manager", "dialog", "process", "store", "updater"};

TEST(AppStartup, WithoutThePortVariableExactlyTheFiveOrdinaryPlugins) {
  // Only the variable's absence keeps the two WebDriver plug-ins out; the test cannot depend on
  // whatever the runner's environment holds.
  unsetenv(kWebDriverPortVariable);
  EXPECT_EQ(plugin_names(assemble_app_builder()), kOrdinary);
}

TEST(AppStartup, WithThePortVariableAllSevenInOrder) {
  // Empty text and values that are not a port still add both WebDriver plug-ins: presence of the
  // variable decides, not whether its value parses.
  for (const char* value : {"", "9515", "not a port", "\xff\xfe"}) {
    ScopedEnv env(kWebDriverPortVariable, value);
    auto names = plugin_names(assemble_app_builder());
    ASSERT_EQ(names.size(), 7u) << value;
    // The ordinary five keep their places, so the WebDriver plug-ins are only ever appended after
    // them.
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 5), kOrdinary);
    EXPECT_EQ(names[5], std::string(kWebDriverPluginName));
    EXPECT_EQ(names[6], std::string(kWebDriverServerPluginName));
  }
}

// Only decimal digits with at most one leading '+' and a value up to 65535 are taken; anything
// else falls back to 4445. For example "00080" gives 80, "0" gives 0, and "65536", " 9515" and
// "0x10" each give 4445.
TEST(AppStartup, PortRule) {
  struct Case {
    const char* value;
    std::uint16_t port;
  } cases[] = {
      {"9515", 9515}, {"+9515", 9515}, {"65535", 65535}, {"65536", 4445}, {"-1", 4445}, {" 9515", 4445},
      {"9515 ", 4445}, {"0x10", 4445}, {"0", 0},         {"00080", 80},   {"", 4445},   {"+", 4445},
      {"-", 4445},    {"+-1", 4445},  {"99999999999999999999", 4445},  {"\xff" "80", 4445}, {"٣", 4445},
  };
  // The value is printed in quotes so leading or trailing spaces show in a failure.
  for (const auto& c : cases) EXPECT_EQ(webdriver_port_from(c.value), c.port) << '"' << c.value << '"';
}

TEST(AppConfig, IdentityWindowAndPackage) {
  AppConfig c = build_app_context(generated::embedded_page_assets());
  EXPECT_EQ(c.identity.product_name, "Quorvane");
  EXPECT_EQ(c.identity.version, "0.1.10");
  EXPECT_EQ(c.identity.identifier, "com.quorvane.desktop");
  ASSERT_EQ(c.windows.size(), 1u);
  const WindowConfig& w = c.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.title, "Quorvane");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.width, 960);
  EXPECT_EQ(w.height, 780);
  EXPECT_EQ(w.min_width, 640);
  EXPECT_EQ(w.min_height, 520);
  // Both maxima are optionals left unset, so the window has no upper size limit.
  EXPECT_FALSE(w.max_width || w.max_height);
  EXPECT_FALSE(w.center);
  EXPECT_TRUE(w.resizable && w.visible && w.decorations && w.create_at_startup);
  EXPECT_EQ(c.package.name, "Quorvane");
  EXPECT_EQ(c.package.version, (SemanticVersion{0, 1, 10}));
  EXPECT_EQ(c.package.authors, "you");
  EXPECT_EQ(c.package.description, "Quorvane");
  EXPECT_EQ(c.package.package_name, "app");
  // The policy is an unset optional: no content security policy is applied.
  EXPECT_FALSE(c.security.content_security_policy);
  EXPECT_TRUE(c.global_page_api);
  EXPECT_EQ(c.bundle_icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                      "icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico"}));
}

TEST(AppConfig, UpdaterSettingsAreTheOnlyPluginSettings) {
  AppConfig c = build_app_context(generated::embedded_page_assets());
  ASSERT_TRUE(c.plugin_settings.is_object());
  ASSERT_EQ(c.plugin_settings.size(), 1u);
  const auto& u = c.plugin_settings.at("updater");
  ASSERT_EQ(u.at("endpoints").size(), 1u);
  // Only the scheme and the path suffix are fixed, so the host can change without breaking this
  // test.
  std::string endpoint = u["endpoints"][0];
  EXPECT_TRUE(endpoint.starts_with("https://"));
  EXPECT_TRUE(endpoint.ends_with("/downloads/quorvane/latest.json"));
  EXPECT_TRUE(u.at("pubkey").is_string());
  EXPECT_EQ(u.at("windows"), nlohmann::json({{"installMode", "passive"}}));
}

TEST(AppConfig, IconScriptsPermissionsAndAssets) {
  AppConfig c = build_app_context(generated::embedded_page_assets());
  EXPECT_EQ(c.default_window_icon.width, 32);
  EXPECT_EQ(c.default_window_icon.height, 32);
  // 4096 bytes is 32 × 32 pixels × 4 RGBA bytes, which ties the buffer size to the stated width
  // and height.
  EXPECT_EQ(c.default_window_icon.rgba.size(), 4096u);
  ASSERT_EQ(c.page_api_scripts.size(), 7u);
  // Equal data() pointers prove the view refers to the compiled-in script itself rather than to a
  // copy of it.
  EXPECT_EQ(c.page_api_scripts[0].data(), kPageApiScripts[0].data());  // used in place, not copied
  EXPECT_NE(c.page_api_scripts[0].find("__QUORVANE__"), std::string_view::npos);
  // Scripts 1 to 6 each begin by bailing out when the global from script 0 is missing, which makes
  // their order matter.
  for (size_t i = 1; i < 7; ++i) EXPECT_NE(c.page_api_scripts[i].find("if (!q) return;"), std::string_view::npos);
  EXPECT_EQ(c.permissions.allowed.size(), 123u);
  ASSERT_TRUE(c.assets);
  EXPECT_NE(c.assets->find("/index.html"), nullptr);
}

TEST(AppConfig, BuiltOnTheContextThread) {
  // The result carries either the configuration or an error text, and the error text is printed if
  // building fails.
  auto c = build_config_on_context_thread(generated::embedded_page_assets());
  ASSERT_TRUE(c) << c.error();
  EXPECT_EQ(c->identity.identifier, "com.quorvane.desktop");
}

TEST(AppConfig, SemanticVersionParsing) {
  // Parsing is strict: exactly three dot-separated numbers, with no leading zeros, surrounding
  // spaces or prefix.
  EXPECT_EQ(parse_semantic_version("0.1.10"), (SemanticVersion{0, 1, 10}));
  EXPECT_FALSE(parse_semantic_version("0.1"));
  EXPECT_FALSE(parse_semantic_version("0.01.1"));
  EXPECT_FALSE(parse_semantic_version("0.1.10 "));
  EXPECT_FALSE(parse_semantic_version("v0.1.10"));
}

}  // namespace
}  // namespace quorvane
