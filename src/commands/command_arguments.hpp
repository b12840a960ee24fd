#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "archive/archive_state.hpp"
#include "shell/app_handle.hpp"
#include "shell/command_request.hpp"

namespace quorvane {

// Argument takers. Each answers the request with the window shell's refusal text and gives
// nothing when the argument cannot be taken.
std::shared_ptr<AppHandle> take_app(CommandRequest& request);
std::shared_ptr<SharedArchiveState> take_state(CommandRequest& request);
std::optional<std::string> take_text(CommandRequest& request, std::string_view key);

// The refusal texts of a text argument.
std::string missing_key_refusal(std::string_view command, std::string_view key);
std::string invalid_type_refusal(std::string_view command, std::string_view key, const nlohmann::json& value);
std::string bytes_payload_refusal(std::string_view command, std::string_view key);

// Runs a command body; an exception escaping it (an internal failure, which also poisons a held
// archive lock) is answered as a refusal instead of leaving the request hanging.
void run_guarded(CommandRequest& request, const std::function<void()>& body);

}  // namespace quorvane
