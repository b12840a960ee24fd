#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace quorvane {

class AppHandle;

// A payload sent as raw bytes instead of JSON.
struct RawBytes {
  std::vector<std::uint8_t> bytes;
};

using CommandPayload = std::variant<nlohmann::json, RawBytes>;

// How a request ended, as the window shell hands it to the page.
// - resolved: `json` is the JSON text of the result;
// - rejected: `json` is the JSON text of the error value: an error record object
//   {"code","message","suggestion"} from a command body, or a JSON string holding a refusal text
//   (unknown command, bad argument). The page reads both.
struct ReplyOutcome {
  bool resolved = false;
  std::string json;
};

// The reply channel of one request, used exactly once. Move-only. The sink is called on the thread
// that answers (the main thread for synchronous commands, a worker for the asynchronous ones); the
// window shell marshals the answer to its main thread itself. A channel destroyed unanswered
// rejects with the refusal "reply dropped" so the page's call never hangs.
class ReplyChannel {
 public:
  using Sink = std::move_only_function<void(ReplyOutcome)>;

  ReplyChannel() = default;
  explicit ReplyChannel(Sink sink) : sink_(std::move(sink)) {}
  ReplyChannel(ReplyChannel&&) noexcept = default;
  ReplyChannel& operator=(ReplyChannel&& other) noexcept;
  ~ReplyChannel();

  void resolve(std::string json_text);
  // `json_value_text` is already JSON text (an error record or a JSON string).
  void reject(std::string json_value_text);
  // Rejects with `text` written as a JSON string.
  void refuse(std::string_view text);

  bool answered() const { return !sink_; }

 private:
  void send(ReplyOutcome outcome);
  Sink sink_;
};

// One command request of the page that is not a plug-in command ("plugin:…" never comes here).
// The window shell builds it; `dispatch_command` consumes it.
struct CommandRequest {
  std::string command;
  CommandPayload payload = nlohmann::json::object();
  std::string window_label;
  std::shared_ptr<AppHandle> app;
  ReplyChannel reply;
};

// The refusal text the window shell answers when `dispatch_command` gives false:
// "Command {name} not found".
std::string command_not_found_text(std::string_view name);

}  // namespace quorvane
