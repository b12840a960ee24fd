/*
 * Checks the permission set built for the main window: 123 allowed commands sorted by key, each
 * with a single grant for local content in the window labelled main, counted per plugin. Single
 * decisions follow, then refusals for other labels and non-local callers, the ACL refusal text,
 * the plugin prefix test and label glob matching.
 */
#include <gtest/gtest.h>

#include <map>

#include "shell/permissions.hpp"

namespace quorvane {
namespace {

TEST(PermissionSet, GrantsExactly123CommandsToMainOnly) {
  PermissionSet set = main_window_permission_set();
  ASSERT_EQ(set.allowed.size(), 123u);
  EXPECT_TRUE(set.denied.empty());
  std::map<std::string, int> per_plugin;
  for (size_t i = 0; i < set.allowed.size(); ++i) {
    const auto& a = set.allowed[i];
    if (i > 0) {
      // Strictly increasing keys also prove no command appears twice.
      EXPECT_LT(set.allowed[i - 1].key, a.key);
    }
    ASSERT_EQ(a.grants.size(), 1u) << a.key;
    EXPECT_EQ(a.grants[0].context, ExecutionContext::Local);
    EXPECT_EQ(a.grants[0].windows, std::vector<std::string>{"main"});
    EXPECT_TRUE(a.grants[0].webviews.empty());
    ASSERT_TRUE(a.key.starts_with("plugin:"));
    // Takes the plugin name between "plugin:" (7 characters) and '|': in plugin:app|version the
    // '|' is at 10, giving substr(7, 3) = "app".
    per_plugin[a.key.substr(7, a.key.find('|') - 7)]++;
  }
  // The counts sum to 123, the size asserted above.
  std::map<std::string, int> expected{{"app", 8},    {"clipboard-manager", 2}, {"dialog", 3},  {"event", 4},
                                      {"image", 5},  {"menu", 22},             {"path", 8},    {"process", 2},
                                      {"resources", 1}, {"store", 14},         {"tray", 12},   {"updater", 4},
                                      {std::string(kWebDriverPluginName), 6},  {"webview", 4}, {"window", 28}};
  EXPECT_EQ(per_plugin, expected);
}

TEST(PermissionSet, DecisionsForMainWindow) {
  PermissionSet set = main_window_permission_set();
  struct Case {
    const char* command;
    bool allowed;
  } cases[] = {
      {"plugin:app|version", true},
      {"plugin:clipboard-manager|write_text", true},
      {"plugin:clipboard-manager|read_text", true},
      {"plugin:clipboard-manager|read_image", false},
      {"plugin:clipboard-manager|write_image", false},
      {"plugin:clipboard-manager|write_html", false},
      {"plugin:clipboard-manager|clear", false},
      {"plugin:store|load", true},
      {"plugin:store|get", true},
      {"plugin:store|set", true},
      {"plugin:store|save", true},
      {"plugin:updater|check", true},
      {"plugin:updater|download_and_install", true},
      {"plugin:dialog|message", true},
      {"plugin:process|restart", true},
      {"plugin:log|log", false},
      {"plugin:window|title", true},
      {"plugin:window|set_title", false},
      {"plugin:window|close", false},
      {"plugin:window|set_size", false},
      {"plugin:window|internal_toggle_maximize", true},
      {"plugin:webview|internal_toggle_devtools", true},
      {"plugin:webview|create_webview_window", false},
      {"plugin:app|VERSION", false},
      {"plugin:app|version ", false},
  };
  // Matching is exact and case-sensitive, so VERSION and a trailing space miss; clipboard-manager
  // allows only text reads and writes. The third argument true marks a local caller.
  for (const auto& c : cases) EXPECT_EQ(set.allows(c.command, "main", true), c.allowed) << c.command;
}

TEST(PermissionSet, OtherWindowsAndOriginsAreRefused) {
  PermissionSet set = main_window_permission_set();
  EXPECT_FALSE(set.allows("plugin:app|version", "other", true));
  EXPECT_FALSE(set.allows("plugin:app|version", "mainx", true));
  // The right window with a non-local caller is still refused.
  EXPECT_FALSE(set.allows("plugin:app|version", "main", false));
}

TEST(PermissionSet, RefusalTextAndPrefix) {
  EXPECT_EQ(acl_refusal_text("plugin:log|log"), "Command plugin:log|log not allowed by ACL");
  EXPECT_TRUE(is_plugin_command("plugin:app|version"));
  EXPECT_FALSE(is_plugin_command("archive_status"));
  // Only the lowercase prefix counts.
  EXPECT_FALSE(is_plugin_command("Plugin:app|version"));
}

TEST(PermissionSet, LabelPatterns) {
  EXPECT_TRUE(label_matches("main", "main"));
  EXPECT_FALSE(label_matches("main", "Main"));
  EXPECT_TRUE(label_matches("*", "anything"));
  EXPECT_TRUE(label_matches("ma?n", "main"));
  EXPECT_TRUE(label_matches("m*n", "mn"));
  // '*' may match no characters at all, as in mn, while '?' takes exactly one.
  EXPECT_FALSE(label_matches("m*n", "mx"));
}

}  // namespace
}  // namespace quorvane
