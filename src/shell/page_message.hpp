#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "shell/command_request.hpp"

namespace quorvane {

// One request of the page as the bridge script sends it: the JSON text
// {"cmd": <name>, "args": <value>} or {"cmd": <name>, "bytes": [<0..255>, …]}.
struct PageMessage {
  std::string command;
  // The "args" value ({} when absent), or the raw bytes.
  CommandPayload payload = nlohmann::json::object();
};

// The refusal text of a message that is not an object with a string "cmd", or whose "bytes"
// member is not an array of JSON integers 0–255.
inline constexpr std::string_view kMalformedRequestText = "malformed request";

// Parses one message; never throws. Nesting deeper than the JSON reader's limit is malformed too.
std::expected<PageMessage, std::string> parse_page_message(std::string_view text);

}  // namespace quorvane
