#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

namespace quorvane {

// A JSON value kept as the text it came in. Values from a page travel this way, so their objects
// keep the page's key order instead of being sorted by a round through a map; results a command
// body has already written (with its own key order) go out the same way.
struct JsonText {
  std::string text;
};

// How a request ended, as the window shell hands it to the page.
// - resolved: `json` is the JSON text of the result;
// - rejected: `json` is the JSON text of the error value: an error record object
//   {"code","message","suggestion"}, another object, or a JSON string holding a refusal text
//   (unknown command, bad argument). The page reads them all.
struct ReplyOutcome {
  bool resolved = false;
  std::string json;
};

// The answer of one page request, a command's or a plug-in's: used exactly once, from any thread
// (the main thread for most, a worker for the asynchronous commands and the updater); the window
// shell carries the answer to its main thread and on to the page. Later answers are dropped. A
// reply destroyed unanswered rejects with the refusal "reply dropped", so the page's call never
// hangs. Move-only.
class Reply {
 public:
  using Sink = std::move_only_function<void(ReplyOutcome)>;

  Reply() = default;
  explicit Reply(Sink sink) : sink_(std::move(sink)) {}
  // A reply moved from has nothing left to answer.
  Reply(Reply&& other) noexcept : sink_(std::exchange(other.sink_, nullptr)) {}
  Reply& operator=(Reply&& other) noexcept;
  ~Reply();

  // Resolves with `value` written as JSON (invalid UTF-8 in its strings written as U+FFFD).
  void resolve(const nlohmann::json& value);
  // Resolves with JSON text passed on unchanged.
  void resolve(JsonText value);
  // Rejects with an error value: an object, or a JSON string.
  void reject(const nlohmann::json& error_value);
  void reject(JsonText error_value);
  // Rejects with `text` as a JSON string.
  void refuse(std::string_view text);

  bool answered() const { return !sink_; }

 private:
  void send(bool resolved, std::string json_text);
  Sink sink_;
};

// JSON text of a value for the page: strings from the page or the file system may hold invalid
// UTF-8, which is written as U+FFFD rather than failing the answer.
std::string reply_json_text(const nlohmann::json& value);

}  // namespace quorvane
