/*
 * Answers at most once. Every answer path checks `sink_`, and `send` empties it before calling it.
 * Assigning over a live reply, or destroying one that is still unanswered, rejects with "reply
 * dropped".
 */
#include "shell/reply.hpp"

namespace quorvane {

namespace {
constexpr std::string_view kDropped = "reply dropped";
}  // namespace

std::string reply_json_text(const nlohmann::json& value) {
  // Indent -1 writes compact text, and the `replace` handler substitutes U+FFFD for invalid UTF-8
  // instead of throwing.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Reply& Reply::operator=(Reply&& other) noexcept {
  if (this != &other) {
    if (sink_) refuse(kDropped);
    sink_ = std::exchange(other.sink_, nullptr);
  }
  return *this;
}

Reply::~Reply() {
  if (sink_) refuse(kDropped);
}

void Reply::send(bool resolved, std::string json_text) {
  if (!sink_) return;  // answered already: a request is answered once
  // A moved-from `move_only_function` is left unspecified, so it is cleared explicitly. A
  // reentrant answer from inside the sink then finds nothing left to answer.
  auto sink = std::move(sink_);
  sink_ = nullptr;
  sink(ReplyOutcome{resolved, std::move(json_text)});
}

void Reply::resolve(const nlohmann::json& value) {
  if (sink_) send(true, reply_json_text(value));
}

void Reply::resolve(JsonText value) { send(true, std::move(value.text)); }

void Reply::reject(const nlohmann::json& error_value) {
  if (sink_) send(false, reply_json_text(error_value));
}

void Reply::reject(JsonText error_value) { send(false, std::move(error_value.text)); }

void Reply::refuse(std::string_view text) {
  if (sink_) send(false, reply_json_text(nlohmann::json(std::string(text))));
}

}  // namespace quorvane
