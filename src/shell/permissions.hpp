#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

// Where a request must come from for a grant to match.
enum class ExecutionContext { Local /* the embedded page's own origin */, Remote };

struct PermissionGrant {
  ExecutionContext context = ExecutionContext::Local;
  std::vector<std::string> windows;   // window label patterns
  std::vector<std::string> webviews;  // web-view label patterns
};

struct AllowedCommand {
  std::string key;  // "plugin:<plug-in>|<command>"
  std::vector<PermissionGrant> grants;
};

// The resolved permission set: the allowed-command table (sorted by key) and the denied table.
struct PermissionSet {
  std::vector<AllowedCommand> allowed;
  std::vector<std::string> denied;

  // True when a plug-in command may run for a request from this window and origin.
  bool allows(std::string_view command, std::string_view window_label, bool from_local_origin) const;
};

// What is known about a request when the set is consulted.
struct RequestOrigin {
  std::string window_label;
  bool local = false;  // the request comes from the embedded page's origin
};

// "plugin:" prefix test: only such commands are checked against the set.
bool is_plugin_command(std::string_view command);

// "Command <name> not allowed by ACL"
std::string acl_refusal_text(std::string_view command);

// Window patterns: "*" matches any label, "?" any one character; everything else literally.
bool label_matches(std::string_view pattern, std::string_view label);

// The set granted to window "main": 123 plug-in commands, one grant each.
PermissionSet main_window_permission_set();

// The commands of one plug-in that window "main" is granted (empty for a plug-in it is not).
std::span<const std::string_view> granted_plugin_commands(std::string_view plugin);

// Names used in the set for the two automation plug-ins.
inline constexpr std::string_view kWebDriverPluginName = "webdriver";
inline constexpr std::string_view kWebDriverServerPluginName = "webdriver-server";

}  // namespace quorvane
