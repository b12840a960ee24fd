#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/reply.hpp"

namespace quorvane {

class AppHandle;

// A payload sent as raw bytes instead of JSON.
struct RawBytes {
  std::vector<std::uint8_t> bytes;
};

using CommandPayload = std::variant<nlohmann::json, RawBytes>;

// One command request of the page that is not a plug-in command ("plugin:…" never comes here).
// The window shell builds it; `dispatch_command` consumes it.
struct CommandRequest {
  std::string command;
  CommandPayload payload = nlohmann::json::object();
  std::string window_label;
  std::shared_ptr<AppHandle> app;
  Reply reply;
};

// The refusal text the window shell answers when `dispatch_command` gives false:
// "Command {name} not found".
std::string command_not_found_text(std::string_view name);

}  // namespace quorvane
