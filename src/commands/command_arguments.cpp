/*
 * Turns a command request's raw pieces into typed arguments and builds the refusal texts the
 * window shell uses when that fails. Each taker answers the request with a refusal itself and
 * returns null or nullopt, so a handler only checks the result and stops, and no later taker runs
 * after a first refusal. run_guarded wraps a command body so that an escaping exception also ends
 * in a refusal.
 */
#include "commands/command_arguments.hpp"

#include <exception>

#include "shell/managed_state.hpp"

namespace quorvane {
namespace {

// This is the frame of every argument refusal: key "query" on command "compose_query" with reason
// R gives "invalid args `query` for command `compose_query`: R".
std::string invalid_args(std::string_view command, std::string_view key, std::string_view reason) {
  std::string text = "invalid args `";
  text += key;
  text += "` for command `";
  text += command;
  text += "`: ";
  text += reason;
  return text;
}

// How a JSON reader names the value it found where a string was expected.
std::string unexpected_value(const nlohmann::json& value) {
  // Strings never reach here, because take_text checks is_string first; binary and discarded
  // values fall through to the generic "value".
  switch (value.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return "boolean `" + value.dump() + "`";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
      return "integer `" + value.dump() + "`";
    case nlohmann::json::value_t::number_float:
      return "floating point `" + value.dump() + "`";
    case nlohmann::json::value_t::array:
      return "sequence";
    case nlohmann::json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

}  // namespace

std::string missing_key_refusal(std::string_view command, std::string_view key) {
  std::string reason = "command ";
  reason += command;
  reason += " missing required key ";
  reason += key;
  return invalid_args(command, key, reason);
}

std::string invalid_type_refusal(std::string_view command, std::string_view key, const nlohmann::json& value) {
  return invalid_args(command, key, "invalid type: " + unexpected_value(value) + ", expected a string");
}

std::string bytes_payload_refusal(std::string_view command, std::string_view key) {
  std::string reason = "command ";
  reason += command;
  reason += " expected a value for key ";
  reason += key;
  reason += " but the IPC call used a bytes payload";
  return invalid_args(command, key, reason);
}

std::shared_ptr<AppHandle> take_app(CommandRequest& request) {
  // Refuses but still returns the null pointer, which the caller must check before use.
  if (!request.app) request.reply.refuse("command " + request.command + " has no application handle");
  return request.app;
}

std::shared_ptr<SharedArchiveState> take_state(CommandRequest& request) {
  // A missing application handle is also reported as unmanaged state, since the state can only be
  // looked up through the handle.
  auto state = request.app ? request.app->managed_state().get<SharedArchiveState>() : nullptr;
  if (!state) {
    request.reply.refuse("state not managed for field `state` on command `" + request.command +
                         "`. You must call `.manage()` before using this command");
  }
  return state;
}

std::optional<std::string> take_text(CommandRequest& request, std::string_view key) {
  const auto* json = std::get_if<nlohmann::json>(&request.payload);
  if (json == nullptr) {
    request.reply.refuse(bytes_payload_refusal(request.command, key));
    return std::nullopt;
  }
  // A payload that is not a JSON object counts as a missing key, the same as an object without it.
  // A value of 5 gives "invalid type: integer `5`, expected a string".
  if (!json->is_object() || !json->contains(key)) {
    request.reply.refuse(missing_key_refusal(request.command, key));
    return std::nullopt;
  }
  const auto& value = (*json)[std::string(key)];
  if (!value.is_string()) {
    request.reply.refuse(invalid_type_refusal(request.command, key, value));
    return std::nullopt;
  }
  return value.get<std::string>();
}

void run_guarded(CommandRequest& request, const std::function<void()>& body) {
  try {
    body();
  } catch (const std::exception& error) {
    request.reply.refuse("command " + request.command + " failed: " + error.what());
  } catch (...) {
    request.reply.refuse("command " + request.command + " failed");
  }
}

}  // namespace quorvane
